/*
 * Tests for administrator rights by trying: full access to a machine-wide key is normally refused
 * to ordinary accounts, and any failure counts as no.
 */
#include "common/administrator_check.h"

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::win32 {

bool check_if_administrator() {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return false;
    // Only the success of the opening matters.
    RegCloseKey(key);
    return true;
}

}  // namespace mv::win32
