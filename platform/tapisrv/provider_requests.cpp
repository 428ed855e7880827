// What the UI side and the provider list ask of providers: the UI library,
// the UI callback's block, installation and removal, the current location;
// and the service's own status for the platform tool.
#include <cstring>

#include "platform/tapi/provider_registry.h"
#include "platform/tapisrv/handlers.h"

namespace mv::tapisrv {
namespace {

using wire::Fn;

// The provider an object of the UI side belongs to.
Provider* provider_of(Service& s, wire::UiObject kind, DWORD value, const std::string& file) {
    // A device id is answered from the device tables, while a provider id or file may load the
    // library as a side effect. A kind outside the four falls out of the switch and gives null.
    switch (kind) {
        case wire::UiObject::LineDevice: {
            // Runs before s.mutex is taken, because building the tables takes bring_mutex and then
            // s.mutex. Holding s.mutex first would reverse that order.
            s.ensure_devices();
            std::lock_guard lock(s.mutex);
            LineDevice* d = s.line_device(value);
            return d ? d->provider : nullptr;
        }
        case wire::UiObject::PhoneDevice: {
            s.ensure_devices();
            std::lock_guard lock(s.mutex);
            PhoneDevice* d = s.phone_device(value);
            return d ? d->provider : nullptr;
        }
        case wire::UiObject::ProviderId: {
            std::lock_guard lock(s.bring_mutex);
            // A listed id wins and the file sent with it is then ignored. The lock is needed
            // because both lookups may append to the provider list.
            if (Provider* p = s.listed_provider(value)) return p;
            // A provider being installed is not listed yet: known by its file.
            return file.empty() ? nullptr : s.provider_for_file(value, file);
        }
        case wire::UiObject::ProviderFile: {
            std::lock_guard lock(s.bring_mutex);
            return file.empty() ? nullptr : s.provider_for_file(value, file);
        }
    }
    return nullptr;
}

// Replies with the name of the provider's UI library followed by the provider id, which the caller
// may not know when it asked by device.
LONG provider_ui(Service::Request& r) {
    const auto kind = static_cast<wire::UiObject>(r.in.u32());
    const DWORD value = r.in.u32();
    const std::string file = r.in.text();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    Provider* p = provider_of(r.service, kind, value, file);
    if (!p)
        return kind == wire::UiObject::LineDevice    ? LINEERR_BADDEVICEID
               : kind == wire::UiObject::PhoneDevice ? PHONEERR_BADDEVICEID
                                                     : LINEERR_INVALPARAM;
    if (!p->tspi.TSPI_providerUIIdentify) return LINEERR_OPERATIONUNAVAIL;
    // One character longer than the provider is told of, and zeroed, so a provider that writes
    // nothing yields an empty name.
    WCHAR name[tapi::kUiLibraryNameChars + 1] = {};
    const LONG rc = p->tspi.TSPI_providerUIIdentify(name);
    if (rc != 0) return rc;
    // Ends the string inside the array even when the provider filled every character without a
    // terminator.
    name[tapi::kUiLibraryNameChars] = u'\0';
    r.out.text(wire::narrow(name)).u32(p->id);
    return 0;
}

// Hands the caller's block to the provider, which may change it in place, and sends it back at the
// same size.
LONG generic_dialog_data(Service::Request& r) {
    const DWORD object = r.in.u32();
    const DWORD type = r.in.u32();
    const std::string file = r.in.text();
    std::string block(r.in.bytes());
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    wire::UiObject kind;
    switch (type) {
        case TUISPIDLL_OBJECT_LINEID:
            kind = wire::UiObject::LineDevice;
            break;
        case TUISPIDLL_OBJECT_PHONEID:
            kind = wire::UiObject::PhoneDevice;
            break;
        case TUISPIDLL_OBJECT_PROVIDERID:
            kind = wire::UiObject::ProviderId;
            break;
        // Refused before the provider lookup, so an unknown type loads no library.
        default:
            return LINEERR_OPERATIONUNAVAIL;
    }
    Provider* p = provider_of(r.service, kind, object, file);
    if (!p) return type == TUISPIDLL_OBJECT_PHONEID ? PHONEERR_BADDEVICEID : LINEERR_INVALPARAM;
    if (!p->tspi.TSPI_providerGenericDialogData) return LINEERR_OPERATIONUNAVAIL;
    // An empty block goes as null with size 0, not as a pointer to an empty string.
    const LONG rc = p->tspi.TSPI_providerGenericDialogData(
        object, type, block.empty() ? nullptr : block.data(), static_cast<DWORD>(block.size()));
    // Written before rc is looked at, so the block goes into the reply even when the provider
    // reports an error.
    r.out.text(block);
    return rc;
}

LONG provider_install_or_remove(Service::Request& r, bool install) {
    // Only an install request carries a file, ahead of the id. A removal leaves it empty, so
    // provider_of can find the provider only by its listed id.
    const std::string file = install ? r.in.text() : std::string();
    const DWORD id = r.in.u32();
    const HWND owner = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    Provider* p = provider_of(
        r.service, install ? wire::UiObject::ProviderFile : wire::UiObject::ProviderId, id, file);
    if (!p) return install ? LINEERR_NODRIVER : LINEERR_INVALPARAM;
    auto fn = install ? p->tspi.TSPI_providerInstall : p->tspi.TSPI_providerRemove;
    // A provider without the entry point has nothing to do for this step, and that counts as
    // success, unlike the two requests above. The provider list itself is not changed here.
    const LONG rc = fn ? fn(owner, id) : 0;
    r.service.log("%s the provider %u (%s): %08x", install ? "installing" : "removing", id,
                  p->file.c_str(), static_cast<unsigned>(rc));
    return rc;
}

LONG location_changed(Service::Request& r) {
    const DWORD location = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    // The pointers are gathered under bring_mutex and the providers called after it is released,
    // so a slow provider does not hold up loading or applications coming and going.
    std::vector<Provider*> running;
    {
        std::lock_guard lock(r.service.bring_mutex);
        for (auto& p : r.service.providers)
            if (p->initialised && p->tspi.TSPI_lineSetCurrentLocation) running.push_back(p.get());
    }
    // Results are not passed on: the caller gets 0 even if a provider refuses the location.
    for (Provider* p : running) p->tspi.TSPI_lineSetCurrentLocation(location);
    return 0;
}

LONG status(Service::Request& r) {
    Service& s = r.service;
    std::string text;
    {
        std::lock_guard lock(s.bring_mutex);
        for (auto& p : s.providers)
            text += "provider " + std::to_string(p->id) + " " + p->path +
                    (p->initialised ? " running" : " loaded") + "\n";
        text += "applications " + std::to_string(s.app_count) + "\n";
    }
    std::lock_guard lock(s.mutex);
    for (auto& d : s.lines)
        text += "line " + std::to_string(d->id) + (d->open ? " open" : " closed") + " opens " +
                std::to_string(d->opens.size()) + " calls " + std::to_string(d->calls.size()) +
                "\n";
    for (auto& d : s.phones)
        text += "phone " + std::to_string(d->id) + (d->open ? " open" : " closed") + " opens " +
                std::to_string(d->opens.size()) + "\n";
    r.out.text(text);
    return 0;
}

}  // namespace

// Returns kNotMine for a function it does not handle, which keeps that case apart from a
// provider's own result.
std::optional<LONG> serve_provider_request(wire::Fn fn, Service::Request& r) {
    switch (fn) {
        case Fn::ProviderUi:
            return provider_ui(r);
        case Fn::GenericDialogData:
            return generic_dialog_data(r);
        case Fn::ProviderInstall:
            return provider_install_or_remove(r, true);
        case Fn::ProviderRemove:
            return provider_install_or_remove(r, false);
        case Fn::LocationChanged:
            return location_changed(r);
        case Fn::ServiceStatus:
            return status(r);
        case Fn::ServiceStop:
            r.service.log("told to stop");
            // Only raises the flag; no provider is shut down at this point.
            r.service.stopping = true;
            return 0;
        default:
            return kNotMine;
    }
}

}  // namespace mv::tapisrv
