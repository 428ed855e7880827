// The mouse of the automation interface: a user moving the mouse over a
// window's client area and pressing the left button there, at client
// coordinates, in this process or another of the session. Like every
// automation action it is refused by a window that is disabled (a modal
// window of it is open), and returns when the window has handled it, or as
// soon as the handling opened a modal window (which disables the window).
#pragma once

#include "platform/ui/automation.h"

namespace mv::ui::automation {

inline constexpr WPARAM MK_LBUTTON = 0x0001;

// WM_MOUSEMOVE at (x, y).
bool move_mouse(HWND window, int x, int y, UINT timeout_ms = kDefaultTimeoutMs);
// The mouse moved to (x, y), then WM_LBUTTONDOWN and WM_LBUTTONUP there.
bool press_left(HWND window, int x, int y, UINT timeout_ms = kDefaultTimeoutMs);

}  // namespace mv::ui::automation
