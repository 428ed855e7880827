// Call states exchanged between the hidden application, its clients and TAPI
// (the values of TAPI's call-state constants), and the tone numbers of
// command 4228.
#pragma once

#include "platform/core/win_types.h"

namespace mv::call_state {

inline constexpr DWORD kIdle = 1;
inline constexpr DWORD kOffering = 2;
inline constexpr DWORD kConnected = 256;

}  // namespace mv::call_state

namespace mv::tone {

inline constexpr DWORD kDial = 0;
inline constexpr DWORD kBusy = 1;
inline constexpr DWORD kRingback = 2;
inline constexpr DWORD kReorder = 3;
inline constexpr DWORD kCallWaiting = 4;
inline constexpr DWORD kDoubleBurst = 5;  // synthesised only
inline constexpr DWORD kConnecting = 6;   // while an IP call is being set up

// The device command that plays a tone with hardware tone generation, or 0
// for a tone that has none (5 and unknown numbers).
constexpr DWORD device_command_for(DWORD tone_number) {
    constexpr DWORD kCommands[] = {12, 44, 28, 60, 92, 0, 76};
    return tone_number < 7 ? kCommands[tone_number] : 0;
}

}  // namespace mv::tone
