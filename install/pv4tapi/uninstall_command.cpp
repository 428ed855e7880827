// The uninstall command the installer support library leaves for the
// system's list of installed programs.
#include <string>

#include "common/registry_helpers.h"
#include "install/pv4tapi/pv4tapi.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::pv4tapi {

std::string uninstall_command() {
    char path[kInstallPathBytes];
    if (win32::reg_read_string(win32::RegKeyBase::Machine, "PvHide32", kInstallPathValue, "", path,
                               sizeof path) == 0 ||
        path[0] == '\0')
        return {};
    std::string program = path;
    if (program.back() != '\\') program += '\\';
    program += "PvUninst.exe";
    // The path holds blanks ("Program Files"): quoted, it names one program.
    return "\"" + program + "\"";
}

void set_uninstall_command() {
    const std::string command = uninstall_command();
    if (command.empty()) return;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    if (RegQueryValueEx(key, kUninstallValue, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS)
        RegSetValueEx(key, kUninstallValue, 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>(command.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}

}  // namespace mv::pv4tapi
