// The driver's trace and its messages to the hidden application's window.
//
// A trace line is "Wave" followed by the formatted text (cut to 123
// characters), inserted at the top of the list box the hidden application
// registered (command 4100); while none is registered nothing is formatted.
// Error texts begin with "!", others with a blank; " |-->" marks wave-out
// and " |<--" wave-in messages.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::wave {

inline constexpr std::size_t kTraceTextMax = 123;
inline constexpr UINT kHiddenMessage = 0x0400 + 2;  // WM_USER+2
inline constexpr DWORD kMessageTimeoutMs = 1000;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line a text becomes.
std::string trace_line(const char* text);

// Sends (with a time-out of 1000 ms) or posts a message to a window of the
// hidden application. Nothing (0) when the window is 0 or no window. A sent
// message answers the window's result (0 when it failed, after the trace
// "!SendMessage(%.08lx) returned %.08lx"); a post answers 0, or 1 after
// "!PostMessage(%.08lx) returned %.08lx".
LRESULT tell_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool send);
// The same to the hidden window with WM_USER+2.
LRESULT tell_hidden(WPARAM code, LPARAM parameter, bool send);

}  // namespace mv::wave
