// A control's hold on its container's client site (IOleObject's
// SetClientSite and GetClientSite) and the ambient properties it asks of it.
#pragma once

#include <optional>

#include "platform/com/ole_control.h"

namespace mv::com {

class ControlSite {
  public:
    ControlSite() = default;
    ~ControlSite() { set(nullptr); }
    ControlSite(const ControlSite&) = delete;
    ControlSite& operator=(const ControlSite&) = delete;

    // Keeps a reference to the site (null lets it go).
    HRESULT set(IOleClientSite* site);
    HRESULT get(IOleClientSite** site) const;

    // The ambient UserMode through the site's IDispatch; nothing without a
    // site, or when the site does not answer it as a number.
    std::optional<bool> ambient_user_mode() const;

  private:
    IOleClientSite* site_ = nullptr;
};

}  // namespace mv::com
