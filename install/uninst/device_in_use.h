// Whether the hidden application has the device open or turned on: one
// command block (class 3 with the pending bit, command 4103) to its window,
// which answers 1 while the device is in use. No window: not in use.
#pragma once

#include "platform/core/win_types.h"

namespace mv::uninst {

// The hidden application's window, when a process of the session's user
// owns it; the handle is remembered and looked up again once it is no
// longer a window.
HWND hidden_window();

bool is_device_in_use();

}  // namespace mv::uninst
