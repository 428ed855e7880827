// Windows on the interactive desktop. A program that runs as a service (the
// telephony service process that loads the TAPI provider) has a window
// station of its own, where the hidden window and the debug window are not
// found; on the NT family it switches to the interactive window station
// "WinSta0" and its desktop "Default" around the search, and starts programs
// on that desktop.
//
// This platform has one desktop per session: the switch changes nothing and
// succeeds. A process can be told that the interactive station refuses it
// (tests of the failure path); the switch then answers 0, having restored
// what it changed.
#pragma once

#include "platform/core/win_types.h"

namespace mv::win32 {

// The desktop "WinSta0\Default" as programs started on it are given it.
inline constexpr const char* kInteractiveDesktop = "WinSta0\\Default";

// What a switch saved, to be restored by the switch back.
struct DesktopSwitch {
    bool switched = false;
};

// 1 when the calling thread now works on the interactive station and
// desktop, 0 when the desktop could not be opened (nothing stays switched).
int switch_to_interactive_desktop(DesktopSwitch& saved);
// Restores the thread desktop and the process station of a switch that
// answered 1; does nothing otherwise.
void switch_back_desktop(DesktopSwitch& saved);

// FindWindow by class and title (either may be null); on the NT family
// inside a switch to the interactive desktop. When the switch fails the
// search runs where the caller is.
HWND find_interactive_window(const char* window_class, const char* title);

// Makes the interactive desktop refuse (true) or accept (false) the switches
// of this process.
void set_interactive_desktop_refused(bool refused);

}  // namespace mv::win32
