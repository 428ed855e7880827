// The device event dispatcher: every device event (from the wave driver's
// WM_USER+2, the USB library's callback and the hidden application itself)
// and every IP event ends here. This build logs each event it receives,
// " Dispatch ;E<code>,<parameter>" (" Dispatch IP ..." for IP events), keeps
// the last one, and writes each device event into the clients' records by
// the device owner: the PSTN record when the owner is 0 or 1, the IP record
// when it is 0 or 2. What each event does beyond that is added by its own
// module.
#pragma once

#include <atomic>
#include <functional>

#include "hidden/app_state.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class EventServer;

class EventDispatcher {
  public:
    // The records the events go to and the device owner they go by.
    void connect(EventServer& server, std::function<DWORD()> owner);

    void dispatch(DWORD code, DWORD parameter);
    void dispatch_ip(const EventData& event);

    DWORD last_code() const { return last_code_; }
    DWORD last_parameter() const { return last_parameter_; }
    unsigned count() const { return count_; }

  private:
    void route(DWORD code, DWORD parameter);

    EventServer* server_ = nullptr;
    std::function<DWORD()> owner_;
    std::atomic<DWORD> last_code_{0};
    std::atomic<DWORD> last_parameter_{0};
    std::atomic<unsigned> count_{0};
};

}  // namespace mv::hidden
