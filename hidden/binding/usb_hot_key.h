// The hot key of the USB telephone set: it starts the program named in
// "Command-line for USB HotKey button" on the interactive desktop without
// waiting, or, when that setting is empty, opens the volume dialog as a
// double click on the tray icon does.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

namespace mv::hidden {

// The longest command line the setting may hold; a longer one is refused
// whole, never cut.
inline constexpr std::size_t kHotKeyCommandLineMax = 290;

void run_usb_hot_key(HWND hidden_window);

}  // namespace mv::hidden
