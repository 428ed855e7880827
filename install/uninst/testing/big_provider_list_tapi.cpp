// A telephony library whose provider list is longer than the first buffer a
// caller offers: 400 providers, one entry whose name lies outside the list,
// and "PvTsp32.tsp" (permanent id 777) last. lineRemoveProvider writes
// "removed-<id>" under the session root.
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/tapi/tapi.h"

namespace {

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < 400; ++i) out.push_back("Provider" + std::to_string(i) + ".tsp");
    out.push_back("PvTsp32.tsp");
    return out;
}

}  // namespace

extern "C" LONG lineGetProviderList(DWORD, LINEPROVIDERLIST* list) {
    const auto all = names();
    const DWORD entries = sizeof(LINEPROVIDERLIST);
    const DWORD count = static_cast<DWORD>(all.size()) + 1;
    DWORD text = entries + count * sizeof(LINEPROVIDERENTRY);
    DWORD needed = text;
    for (const auto& n : all) needed += static_cast<DWORD>(n.size() + 1);
    list->dwNeededSize = needed;
    list->dwNumProviders = 0;
    list->dwProviderListSize = 0;
    list->dwProviderListOffset = entries;
    if (list->dwTotalSize < needed) {
        list->dwUsedSize = sizeof(LINEPROVIDERLIST);
        return 0;
    }
    auto* base = reinterpret_cast<unsigned char*>(list);
    auto* entry = reinterpret_cast<LINEPROVIDERENTRY*>(base + entries);
    // An entry whose name lies beyond the list.
    *entry++ = LINEPROVIDERENTRY{1, 40, needed + 1000};
    for (size_t i = 0; i < all.size(); ++i) {
        const DWORD size = static_cast<DWORD>(all[i].size() + 1);
        *entry++ =
            LINEPROVIDERENTRY{i + 1 == all.size() ? 777u : static_cast<DWORD>(i + 2), size, text};
        std::memcpy(base + text, all[i].c_str(), size);
        text += size;
    }
    list->dwNumProviders = count;
    list->dwProviderListSize = count * sizeof(LINEPROVIDERENTRY);
    list->dwUsedSize = needed;
    return 0;
}

extern "C" LONG lineRemoveProvider(DWORD id, HWND) {
    mv::platform::write_file_atomic(mv::platform::session_path("removed-" + std::to_string(id)),
                                    "");
    return 0;
}
