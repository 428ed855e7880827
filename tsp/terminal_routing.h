// Where the media and the ringer and hookswitch of the line are routed: the
// media terminal mode (the audio to and from the line, from the switching
// and the two mutes) and the terminal modes (ringer and hookswitch on the
// telephone set or not), as TSPI_lineSetTerminal sets them.
//
// Media terminal modes (bits 0xE0): 0 none (the line held, switching 74), 32
// media to the line, 64 media from the line, 96 both, 128 bidirectional
// (as 96). Each needs a bit of the extended capability word: 0x4 for 0, 96
// and 128, 0x100 for 32, 0x1 for 64.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

inline constexpr DWORD kMediaToLine = 32;
inline constexpr DWORD kMediaFromLine = 64;
inline constexpr DWORD kMediaBoth = 96;
inline constexpr DWORD kMediaBidirectional = 128;

// 0 while the switching is 74; otherwise 96, 64 (audio to the line muted),
// 32 (audio from the line muted) or 0 (both muted).
DWORD GetMediaTerminalMode();
// Checks (and with `act` applies) a media terminal mode: 0, or
// LINEERR_OPERATIONUNAVAIL when the device lacks its capability or the mode
// is none of the above. Mutes are sent only where they change.
LONG ApplyMediaTerminalMode(DWORD modes, bool act);
// Keeps the ringer and hookswitch bits (0x18) as the terminal modes and sets
// the default switching (4327) and the switching to ring the set (58) or
// not (10); with the handset off hook the device event handler is given the
// virtual off hook (4336) or on hook (4337) at once.
LONG SetTerminalRouting(DWORD modes);

// LINE_CALLINFO (terminal) for the `Active` call.
void ReportTerminalCallInfo();
// LINE_ADDRESSSTATE and LINE_LINEDEVSTATE (terminals), each when its mask
// asks for it.
void ReportTerminalChange();

}  // namespace mv::tsp
