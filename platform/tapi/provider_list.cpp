// The telephony service providers: listing them, adding one (its UI side's
// TUISPI_providerInstall in this process with the owner window, then
// TSPI_providerInstall in the service, then the list) and removing one
// likewise. The list is the registry's (provider_registry.h).
#include <cstring>
#include <string>
#include <vector>

#include "platform/tapi/app_link.h"
#include "platform/tapi/provider_registry.h"
#include "platform/tapi/tapi.h"
#include "platform/tapi/ui_side.h"
#include "platform/window/window.h"

using namespace mv::tapi;
using namespace mv::tapi::app;

namespace {

bool owner_valid(HWND owner) {
    return owner == 0 || IsWindow(owner);
}

// TUISPI_providerInstall or TUISPI_providerRemove of the provider's UI
// library; a provider without one has nothing to do there.
LONG run_ui_step(wire::UiObject kind, DWORD id, const std::string& file, const char* entry,
                 HWND owner) {
    return with_ui_library(kind, id, file, entry, 0, [&](void* p) {
        return reinterpret_cast<decltype(&TUISPI_providerInstall)>(p)(ui_callback, owner, id);
    });
}

}  // namespace

extern "C" LONG lineAddProvider(LPCSTR provider_file, HWND owner, LPDWORD provider_id) {
    if (!provider_file || !provider_id) return LINEERR_INVALPOINTER;
    const std::size_t length = strnlen(provider_file, kProviderFileNameMax + 1);
    if (length == 0 || length > kProviderFileNameMax) return LINEERR_INVALPARAM;
    if (!owner_valid(owner)) return LINEERR_INVALPARAM;
    const std::string file(provider_file, length);
    DWORD id = 0;
    if (!next_provider_id(&id)) return LINEERR_OPERATIONFAILED;
    LONG rc = run_ui_step(wire::UiObject::ProviderFile, id, file, "TUISPI_providerInstall", owner);
    if (rc != 0) return rc;
    wire::Writer w = arguments(wire::Fn::ProviderInstall);
    w.text(file).u32(id).u32(owner);
    rc = request(wire::Fn::ProviderInstall, w);
    if (rc != 0) return rc;
    if (!register_provider(file, id)) return LINEERR_OPERATIONFAILED;
    *provider_id = id;
    return 0;
}

extern "C" LONG lineAddProviderA(LPCSTR provider_file, HWND owner, LPDWORD provider_id) {
    return lineAddProvider(provider_file, owner, provider_id);
}

extern "C" LONG lineRemoveProvider(DWORD provider_id, HWND owner) {
    if (!owner_valid(owner)) return LINEERR_INVALPARAM;
    bool listed = false;
    for (const ProviderEntry& p : registered_providers())
        if (p.id == provider_id) listed = true;
    if (!listed) return LINEERR_INVALPARAM;
    LONG rc =
        run_ui_step(wire::UiObject::ProviderId, provider_id, {}, "TUISPI_providerRemove", owner);
    if (rc != 0) return rc;
    wire::Writer w = arguments(wire::Fn::ProviderRemove);
    w.u32(provider_id).u32(owner);
    rc = request(wire::Fn::ProviderRemove, w);
    // A provider that can no longer be loaded is still taken off the list.
    if (rc != 0 && rc != LINEERR_INVALPARAM) return rc;
    return unregister_provider(provider_id);
}

extern "C" LONG lineGetProviderList(DWORD api_version, LPLINEPROVIDERLIST list) {
    if (api_version < TAPI_VERSION_1_4 || api_version > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (!list) return LINEERR_INVALPOINTER;
    const DWORD total = list->dwTotalSize;
    if (total < sizeof(LINEPROVIDERLIST)) return LINEERR_STRUCTURETOOSMALL;
    const std::vector<ProviderEntry> providers = registered_providers();
    // The entries come first, then the file names; as many providers as fit
    // whole are given, the needed size counts them all.
    const DWORD fixed = sizeof(LINEPROVIDERLIST);
    const DWORD count = static_cast<DWORD>(providers.size());
    DWORD needed = fixed + count * sizeof(LINEPROVIDERENTRY);
    for (const ProviderEntry& p : providers) needed += static_cast<DWORD>(p.file.size() + 1);
    DWORD fit = 0;
    DWORD names = 0;
    for (DWORD k = 1; k <= count; ++k) {
        const DWORD with = names + static_cast<DWORD>(providers[k - 1].file.size() + 1);
        if (fixed + k * sizeof(LINEPROVIDERENTRY) + with > total) break;
        names = with;
        fit = k;
    }
    auto* base = reinterpret_cast<BYTE*>(list);
    auto* entries = reinterpret_cast<LINEPROVIDERENTRY*>(base + fixed);
    DWORD name_offset = fixed + fit * static_cast<DWORD>(sizeof(LINEPROVIDERENTRY));
    for (DWORD i = 0; i < fit; ++i) {
        const std::string& file = providers[i].file;
        const DWORD size = static_cast<DWORD>(file.size() + 1);
        entries[i] = {providers[i].id, size, name_offset};
        std::memcpy(base + name_offset, file.c_str(), size);
        name_offset += size;
    }
    list->dwNeededSize = needed;
    list->dwUsedSize = name_offset;
    list->dwNumProviders = fit;
    list->dwProviderListSize = fit * static_cast<DWORD>(sizeof(LINEPROVIDERENTRY));
    list->dwProviderListOffset = fixed;
    return 0;
}

extern "C" LONG lineGetProviderListA(DWORD api_version, LPLINEPROVIDERLIST list) {
    return lineGetProviderList(api_version, list);
}
