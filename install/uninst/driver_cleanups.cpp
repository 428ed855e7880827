/*
 * Takes out what drivers and controls have left in the system: registry values, lines of
 * system.ini, control registrations and Start menu entries. The functions are independent of one
 * another and return nothing, so a part that is missing is simply passed over. Registry values are
 * removed through textual lines given to remove_registry_line, and files and folders through
 * remove_path. The Start menu cleanup also needs the group name in the shared state.
 */
#include "install/uninst/driver_cleanups.h"

#include <vector>

#include "common/os_class.h"
#include "install/uninst/registry_lines.h"
#include "install/uninst/remove_path.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"

namespace mv::uninst {
namespace {

constexpr const char* kDrivers32Key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr DWORD kNameChars = 16384;

std::string system_ini() {
    return ini_host_path(mv::platform::windows_directory() + "\\system.ini");
}

}  // namespace

void remove_wave_driver_entries(const std::string& driver_file) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::vector<char> name(kNameChars + 1);
    // Searched from the start again after each removal; an entry that stays
    // is stepped past.
    for (DWORD index = 0;;) {
        // Both sizes are overwritten by each call and must be set again every round. Offering
        // MAX_PATH bytes of a zeroed buffer one byte larger keeps the data terminated even when
        // the registry holds it without a terminator.
        DWORD chars = kNameChars + 1;
        char data[MAX_PATH + 1] = {};
        DWORD bytes = MAX_PATH;
        DWORD type = 0;
        const LONG rc = RegEnumValue(key, index, name.data(), &chars, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &bytes);
        // ERROR_MORE_DATA does not end the search: such a value is too long for the buffer, so it
        // is stepped past below. Other errors stop the loop.
        if (rc == ERROR_NO_MORE_ITEMS || (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)) break;
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) ||
            !mv::platform::equal_ignoring_case(data, driver_file)) {
            ++index;
            continue;
        }
        const std::string value = name.data();
        remove_registry_line(std::string("V,HKLM\\") + kDrivers32Key + "," + value);
        // Asks whether the value is really gone. Removing one shifts the later indexes, so the
        // search restarts at 0, but restarting after a failed removal would find the same value
        // forever.
        if (RegQueryValueEx(key, value.c_str(), nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            ++index;
        else
            index = 0;
    }
    RegCloseKey(key);
}

void clean_system_ini_drivers() {
    const std::string ini = system_ini();
    if (ini.empty()) return;
    // The keys are collected before the loop, so deleting entries does not disturb the walk.
    for (const std::string& key : read_profile_list("Drivers", false, ini)) {
        char value[MAX_PATH + 1] = {};
        GetPrivateProfileString("Drivers", key.c_str(), "", value, sizeof value, ini.c_str());
        if (!mv::platform::equal_ignoring_case(value, "PvWave16.dll")) continue;
        // A null value deletes the key itself rather than emptying it.
        WritePrivateProfileString("Drivers", key.c_str(), nullptr, ini.c_str());
        // Keys beginning with "w" also have a registry counterpart: for "wave1" the value
        // "mappable" below ...\wave\wave1 is removed as well.
        if (key[0] == 'w' || key[0] == 'W')
            remove_registry_line(
                "V,HKLM\\SYSTEM\\CurrentControlSet\\Control\\MediaResources\\wave\\" + key +
                ",mappable");
    }
}

// The "device" key can occur many times in this section, so a single line cannot be addressed by
// its key. The section is read whole, the first matching line is dropped, and the rest is written
// back.
void clean_system_ini_386enh() {
    const std::string ini = system_ini();
    if (ini.empty()) return;
    std::vector<std::string> lines = read_profile_list("386Enh", true, ini);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (!mv::platform::equal_ignoring_case(*it, "device=lumo16.vxd")) continue;
        lines.erase(it);
        std::string entries;
        // The section format wants a terminator after each line and one more at the end, so two
        // lines become "a\0b\0\0".
        for (const std::string& line : lines) entries += line + '\0';
        entries += '\0';
        WritePrivateProfileSection("386Enh", entries.c_str(), ini.c_str());
        // Erasing has invalidated the iterator, so the loop must not go on.
        return;
    }
}

// Loads the library by its full path in the system folder and calls its own unregistration. A
// library that does not load or lacks the export is skipped, and the result of the call is
// ignored.
void unregister_control(const std::string& library) {
    const std::string path = mv::platform::system_directory() + "\\" + library;
    HMODULE module = LoadLibrary(path.c_str());
    if (!module) return;
    using Unregister = long (*)();
    if (auto proc = reinterpret_cast<Unregister>(GetProcAddress(module, "DllUnregisterServer")))
        proc();
}

// With an item name, removes just that item from the group; with an empty name, removes the
// group's folders.
void remove_start_menu_item(const std::string& item) {
    std::string base;
    const auto os = mv::platform::session_os();
    if (os == mv::platform::OsClass::NT4) {
        base = mv::platform::windows_directory() + "\\profiles\\All Users\\Start Menu\\Programs\\";
    } else if (mv::platform::os_is_nt(os)) {
        base = "c:\\Documents and Settings\\All Users\\Start Menu\\Programs";
        const std::string common = read_registry_string(
            HKEY_LOCAL_MACHINE,
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            "Common Programs", 300);
        // The fixed path is only a fallback for when the registry gives none. The base must end in
        // a backslash in each branch, because the group is appended directly.
        if (!common.empty()) base = common;
        if (base.back() != '\\') base += '\\';
    } else {
        base = mv::platform::windows_directory() + "\\Start Menu\\Programs\\";
    }
    const std::string group = state().start_menu_group;
    std::string folder = base + group;
    if (!item.empty()) {
        remove_path(0, folder + "\\" + item);
        return;
    }
    // The group's folder, then each folder above it up to the base.
    while (folder.size() > base.size() && path_within(folder, base) && !same_path(folder, base)) {
        remove_path(kFolder, folder);
        const size_t slash = folder.rfind('\\');
        if (slash == std::string::npos) break;
        folder.resize(slash);
    }
}

}  // namespace mv::uninst
