// The telephony service providers as the registry lists them (HKLM
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony\Providers"): the count
// "NumProviders", the next permanent id "NextProviderID", and for each index
// i from 0 the provider's "ProviderID<i>" and "ProviderFileName<i>".
// Removing a provider moves the ones after it down by one index. Entries
// whose values are missing are left out of the list.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::tapi {

inline constexpr DWORD kProviderFileNameMax = 260;

struct ProviderEntry {
    DWORD id = 0;
    std::string file;
};

std::vector<ProviderEntry> registered_providers();

// The permanent id the next provider gets (never given before).
bool next_provider_id(DWORD* id);
// Adds a provider under that id; false when the id is listed already or the
// list cannot be written.
bool register_provider(const std::string& file, DWORD id);
// 0, LINEERR_INVALPARAM for an id not listed, LINEERR_OPERATIONFAILED when
// the list cannot be written.
LONG unregister_provider(DWORD id);

}  // namespace mv::tapi
