// A control's client site.
#include "platform/com/control_site.h"

namespace mv::com {

// Holds one counted reference to the container's site, hands out further ones through get, and
// asks the site for its UserMode.
HRESULT ControlSite::set(IOleClientSite* site) {
    // Counting the new site before releasing the old one keeps it alive when the same site is set
    // again.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
}

HRESULT ControlSite::get(IOleClientSite** site) const {
    if (!site) return E_POINTER;
    if ((*site = site_)) site_->AddRef();
    return S_OK;
}

std::optional<bool> ControlSite::ambient_user_mode() const {
    if (!site_) return std::nullopt;
    IDispatch* ambient = nullptr;
    if (FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))) ||
        !ambient)
        return std::nullopt;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant mode;
    const HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET,
                                       &none, mode.get(), nullptr, nullptr);
    ambient->Release();
    // Only VT_I4 is accepted; an answer of another type counts as none, not as false.
    if (FAILED(hr) || mode.type() != VT_I4) return std::nullopt;
    return mode.as_long() != 0;
}

}  // namespace mv::com
