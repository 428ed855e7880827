/*
 * Enters the driver's file name under the Drivers32 key, first as a wave driver and then as a
 * mixer driver. One pass over the entry names of a kind looks for an existing entry and remembers
 * the first free one, so a repeated call writes nothing. The mixer is tried only after the wave
 * entry succeeded; if it fails, the wave entry stays.
 */
#include "wave/driver_registration.h"

#include <strings.h>

#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/mm/driver_entries.h"
#include "platform/mm/installed_drivers.h"
#include "platform/registry/registry.h"

namespace mv::wave {
namespace {

// The query is offered 299 of the 300 zeroed bytes, so a terminator follows even a string stored
// without one. A missing value reads as empty, which register_kind takes for a free entry.
std::string value_of(HKEY key, const std::string& name) {
    char data[300] = {};
    DWORD type = 0, size = sizeof data - 1;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::string(data);
}

bool register_kind(HKEY key, const char* kind) {
    const std::vector<std::string> names = platform::mm::driver_entry_names(kind);
    std::string free_entry;
    for (const std::string& name : names) {
        const std::string value = value_of(key, name);
        if (strcasecmp(value.c_str(), kDriverFile) == 0) return true;
        // The entry named by the kind alone is the system's own.
        if (value.empty() && free_entry.empty() && name != kind) free_entry = name;
    }
    if (free_entry.empty()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return false;
    }
    // The size counts the terminator, as REG_SZ data should: 13 bytes for the 12 characters.
    const LONG rc = RegSetValueEx(key, free_entry.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(kDriverFile), sizeof kDriverFile);
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

}  // namespace

bool register_wave_driver() {
    HKEY key = 0;
    const LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::kDrivers32Key, 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return false;
    }
    const bool ok = register_kind(key, "wave") && register_kind(key, "mixer");
    RegCloseKey(key);
    return ok;
}

}  // namespace mv::wave
