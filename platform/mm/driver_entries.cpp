/*
 * Finds which driver library each numbered entry of the system names. driver_entry_names gives the
 * entry names in the order they count, and a DriverEntries object looks them up one at a time. Its
 * constructor settles the source once by the session's OS class, the registry or system.ini, and
 * value() reads that source alone. A source that cannot be opened and an entry that is missing or
 * unfit both end as an empty string, so the caller has no separate error to handle.
 */
#include "platform/mm/driver_entries.h"

#include <string_view>

#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/mm/installed_drivers.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"

namespace mv::platform::mm {
namespace {

constexpr int kLastEntryNumber = 99;

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// "wave" gives "wave", "wave1" and so on to "wave99", 100 names with no "wave0". Gaps are allowed
// among the entries, so a caller cannot stop at the first empty one.
std::vector<std::string> driver_entry_names(const char* kind) {
    std::vector<std::string> names;
    names.reserve(kLastEntryNumber + 1);
    names.emplace_back(kind);
    for (int n = 1; n <= kLastEntryNumber; ++n) names.push_back(kind + std::to_string(n));
    return names;
}

DriverEntries::DriverEntries() : nt_(os_is_nt(session_os())) {
    if (nt_) {
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_QUERY_VALUE, &key_) !=
            ERROR_SUCCESS)
            key_ = 0;
        return;
    }
    std::string host;
    if (to_host_path(windows_directory() + "\\system.ini", &host)) ini_host_path_ = host;
}

DriverEntries::~DriverEntries() {
    if (key_) RegCloseKey(key_);
}

std::string DriverEntries::value(const std::string& name) const {
    char buffer[MAX_PATH] = {};
    if (nt_) {
        if (!key_) return {};
        DWORD type = 0;
        DWORD size = sizeof buffer - 1;  // room for a terminator the value may lack
        if (RegQueryValueEx(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                            &size) != ERROR_SUCCESS)
            return {};
        // REG_EXPAND_SZ text is returned as stored, its %variables% not replaced.
        if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
        buffer[size] = '\0';  // size is at most sizeof buffer - 1
        return trimmed(buffer);
    }
    if (ini_host_path_.empty()) return {};
    DWORD length = GetPrivateProfileString(kSystemIniSection, name.c_str(), "", buffer,
                                           sizeof buffer, ini_host_path_.c_str());
    // With a buffer of 260, cut text has length 259. A value of exactly 259 characters looks the
    // same and is dropped too.
    if (length >= sizeof buffer - 1) return {};  // cut: no file name is that long
    return trimmed(buffer);
}

}  // namespace mv::platform::mm
