// TAPI's list of service providers, read whole: a list that does not fit the
// first buffer is asked for again with the size it says it needs, so that no
// provider is hidden from a caller that walks it. The entries are checked
// against the bytes TAPI filled (an entry or a file name outside them is
// left out) and every name is ended at its terminator or at the list's end.
#pragma once

#include <string>
#include <vector>

#include "platform/tapi/tapi.h"

namespace mv::win32 {

// The getter of a deliverable's telephony stubs (lineGetProviderList).
using ProviderListGetter = LONG (*)(DWORD api_version, LINEPROVIDERLIST* list);

struct ListedProvider {
    DWORD id = 0;
    std::string file;
};

// The largest list asked for; a list said to need more is a failure.
inline constexpr DWORD kProviderListLimit = 1u << 20;

// 0 with the providers in list order, the getter's error, or
// LINEERR_STRUCTURETOOSMALL when the whole list could not be had (it grew at
// every new ask, or needs more than the limit).
LONG read_provider_list(ProviderListGetter get, DWORD api_version, DWORD first_size,
                        std::vector<ListedProvider>* providers);

// The providers of a list as TAPI filled it (`bytes` of it valid).
std::vector<ListedProvider> listed_providers(const LINEPROVIDERLIST* list, std::size_t bytes);

}  // namespace mv::win32
