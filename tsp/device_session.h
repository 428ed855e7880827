// Opening and closing the device for the provider, hanging up, and stopping
// a dialing that runs. The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

inline constexpr DWORD kDeviceOpen = 4;
inline constexpr DWORD kDeviceClose = 5;
// Sends of an open or close while the hidden application answers busy.
inline constexpr int kOpenCloseTries = 5;
inline constexpr DWORD kOpenCloseRetryMs = 500;

// Ends what dials: a tone or digit generation (LINE_GENERATE cancel), call
// progress, a dial string in progress, a PBX command's wait (as a
// time-out) and the delayed action; hPvDialingDoneEvent is signalled.
// Answers 0.
LONG StopDialing();

// Hangs the line up (4248 when the line closes, else 4243) after emptying
// the tone monitor list and stopping the dialing. A hang-up entered while one
// runs answers 0 at once. A nonzero reply is logged and answered.
LONG HangUpLine(bool closing);

// Opens (4) or closes (5) the device for the provider ("PvTsp32"): a busy
// answer (4133) is sent again 500 ms later, five sends in all, then
// LINEERR_OPERATIONFAILED. Afterwards the default switching is set to 58.
// Answers 4129 (opened), 4130 (closed) or an error.
LONG DeviceOpenClose(DWORD action);

}  // namespace mv::tsp
