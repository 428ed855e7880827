/*
 * Enters kDriverFile under each kind in the registry and in system.ini, each place handled on its
 * own and existing entries kept.
 */
#include "platform/wdmaud/registration.h"

#include <string>

#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/mm/installed_drivers.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::wdmaud {
namespace {

constexpr const char* kKinds[] = {"wave", "mixer"};

bool register_in_drivers32() {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, mv::platform::kDrivers32Key, 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const char* kind : kKinds) {
        DWORD type = 0, size = 0;
        // Only the entry's presence is asked for, so its type and content don't matter.
        if (RegQueryValueEx(key, kind, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) continue;
        // The write stands before "&& ok", so a failure with one kind does not skip the next. The
        // size includes the terminating null.
        ok = RegSetValueEx(key, kind, 0, REG_SZ, reinterpret_cast<const BYTE*>(kDriverFile),
                           sizeof kDriverFile) == ERROR_SUCCESS &&
             ok;
    }
    RegCloseKey(key);
    return ok;
}

bool register_in_system_ini() {
    std::string ini;
    if (!mv::platform::to_host_path(mv::platform::windows_directory() + "\\system.ini", &ini))
        return false;
    bool ok = true;
    for (const char* kind : kKinds) {
        char value[8] = {};
        // The short buffer may cut a name, but only its length counts; an empty entry is taken as
        // missing.
        if (GetPrivateProfileString("drivers", kind, "", value, sizeof value, ini.c_str()) > 0)
            continue;
        ok = WritePrivateProfileString("drivers", kind, kDriverFile, ini.c_str()) && ok;
    }
    return ok;
}

}  // namespace

bool register_system_wave_driver() {
    const bool registry = register_in_drivers32();
    const bool ini = register_in_system_ini();
    // Both calls have already run; joining them directly with || would skip system.ini after a
    // registry success.
    return registry || ini;
}

}  // namespace mv::wdmaud
