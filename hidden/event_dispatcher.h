// The device event dispatcher: every device event (from the wave driver's
// WM_USER+2, the USB library's callback and the hidden application itself)
// and every IP event ends here. This build logs each event it receives,
// " Dispatch ;E<code>,<parameter>" (" Dispatch IP ..." for IP events), and
// keeps the last one; what each event does is added by its own module.
#pragma once

#include <atomic>

#include "hidden/app_state.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class EventDispatcher {
  public:
    void dispatch(DWORD code, DWORD parameter);
    void dispatch_ip(const EventData& event);

    DWORD last_code() const { return last_code_; }
    DWORD last_parameter() const { return last_parameter_; }
    unsigned count() const { return count_; }

  private:
    std::atomic<DWORD> last_code_{0};
    std::atomic<DWORD> last_parameter_{0};
    std::atomic<unsigned> count_{0};
};

}  // namespace mv::hidden
