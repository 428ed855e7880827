// The library's log: every line goes to the hidden application's debug
// window (the top-level window titled "PvHide32 debug window"), inserted at
// the top of its list box; without the window nothing is logged. The window
// is searched at load and again at each open while it is not known.
//
// Any thread may log.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

// Searches the debug window when none is known; answers whether one is.
bool find_debug_window();
bool debug_window_known();
// Forgets the window (a new session, in tests).
void forget_debug_window();

// One line, printf style; cut to 255 characters.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mv::kdxusb
