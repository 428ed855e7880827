// The IP-telephony stand-in's use of the bridge device, as the real
// application must use it: only through waveOut and waveIn, on the device
// found by its name ("IP-Telephony"), steered by messages to the stand-in's
// window. Every step prints one line on standard output:
//   WM_USER+11 (wParam 8 or 16): open IP-out in 8 kHz PCM of those bits and
//              keep four 40 ms buffers written from the source
//              ("ipout open <result>")
//   WM_USER+12 restart ("ipout restart <result> done=<buffers given back so far>"),
//   WM_USER+13 pause, +14 reset ("ipout pause|reset <result>")
//   WM_USER+15 close ("ipout close <result> written=<n> done=<n>")
//   WM_USER+16 open IP-in (8-bit PCM), add four 100 ms buffers, start
//              ("ipin open <result>")
//   WM_USER+17 stop, reset and close IP-in and write what it recorded to the
//              WAV file ("ipin close <result> bytes=<n>")
// The source is a tone ("tone:<hz>", amplitude 8000, by default 1000 Hz) or
// an 8 kHz mono PCM WAV file, played over and over.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace ipapp {

inline constexpr UINT kIpOutOpen = WM_USER + 11;
inline constexpr UINT kIpOutRestart = WM_USER + 12;
inline constexpr UINT kIpOutPause = WM_USER + 13;
inline constexpr UINT kIpOutReset = WM_USER + 14;
inline constexpr UINT kIpOutClose = WM_USER + 15;
inline constexpr UINT kIpInOpen = WM_USER + 16;
inline constexpr UINT kIpInClose = WM_USER + 17;

// "--ip-source <tone:hz|file>" and "--ip-record <file>": true when `arg` (and
// the value after it) was one of them.
bool take_option(const std::string& arg, const char* value);

// Handles the bridge's messages and the wave callbacks; false for any other.
bool handle(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace ipapp
