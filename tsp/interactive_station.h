// The switch of the calling thread to the interactive window station and its
// desktop ("WinSta0", "Default") around a call that reaches the user's
// windows: TAPI's service process has a station of its own, where the hidden
// window is not found.
//
// The process window station is one for every thread of the process, so one
// process-wide lock is held from the switch through the call to the switch
// back: two threads never switch and restore across each other. The lock is
// recursive, as a call made inside the switch (a message box's own message
// loop) may reach a handler that switches again.
#pragma once

#include <mutex>

#include "common/interactive_desktop.h"

namespace mv::tsp {

// The switch as a scope: switched() tells whether the station and desktop
// could be opened (when not, nothing stays switched). Used on the NT family.
class InteractiveStation {
  public:
    InteractiveStation();
    ~InteractiveStation();
    InteractiveStation(InteractiveStation&& other) noexcept;
    InteractiveStation(const InteractiveStation&) = delete;
    InteractiveStation& operator=(const InteractiveStation&) = delete;
    InteractiveStation& operator=(InteractiveStation&&) = delete;

    bool switched() const { return switched_; }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
    win32::DesktopSwitch saved_;
    bool switched_ = false;
};

// Switches the calling thread; the switch back comes when the scope ends.
[[nodiscard]] InteractiveStation SwitchToInteractiveStation();

}  // namespace mv::tsp
