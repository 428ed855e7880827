/*
 * Asks a getter for the provider list with a buffer that grows to the size the list reports, then
 * copies ids and file names out. The results own their strings, so the buffer can go.
 */
#include "common/tapi_provider_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mv::win32 {

std::vector<ListedProvider> listed_providers(const LINEPROVIDERLIST* list, std::size_t bytes) {
    std::vector<ListedProvider> out;
    if (!list || bytes < sizeof(LINEPROVIDERLIST)) return out;
    const auto* base = reinterpret_cast<const std::uint8_t*>(list);
    // The smallest of the three sizes bounds every later read, whichever of them is overstated.
    const std::size_t used = std::min<std::size_t>({list->dwUsedSize, list->dwTotalSize, bytes});
    const std::size_t entries = list->dwProviderListOffset;
    if (entries < sizeof(LINEPROVIDERLIST)) return out;
    for (DWORD i = 0; i < list->dwNumProviders; ++i) {
        const std::size_t at = entries + std::size_t{i} * sizeof(LINEPROVIDERENTRY);
        // Later entries lie further on still, so the walk ends here however large the count; an
        // entry with an unusable name is merely skipped.
        if (at + sizeof(LINEPROVIDERENTRY) > used) break;
        LINEPROVIDERENTRY entry;
        std::memcpy(&entry, base + at, sizeof entry);
        if (entry.dwProviderFilenameSize == 0 || entry.dwProviderFilenameOffset >= used) continue;
        // With 200 bytes used, a name at offset 190 said to be 20 long is cut to 10.
        const std::size_t length = std::min<std::size_t>(entry.dwProviderFilenameSize,
                                                         used - entry.dwProviderFilenameOffset);
        const char* text = reinterpret_cast<const char*>(base + entry.dwProviderFilenameOffset);
        out.push_back({entry.dwPermanentProviderID, std::string(text, strnlen(text, length))});
    }
    return out;
}

LONG read_provider_list(ProviderListGetter get, DWORD api_version, DWORD first_size,
                        std::vector<ListedProvider>* providers) {
    providers->clear();
    DWORD size = std::max<DWORD>(first_size, sizeof(LINEPROVIDERLIST));
    // A first size of 100 with 300 needed leads to a second ask with 300; four asks bound the loop
    // if the list keeps growing.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<std::uint8_t> buffer(size);
        auto* list = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
        list->dwTotalSize = size;
        const LONG rc = get(api_version, list);
        if (rc != 0) return rc;
        if (list->dwNeededSize <= size) {
            *providers = listed_providers(list, buffer.size());
            return 0;
        }
        if (list->dwNeededSize > kProviderListLimit) break;
        size = list->dwNeededSize;
    }
    return LINEERR_STRUCTURETOOSMALL;
}

}  // namespace mv::win32
