// The 32-bit millisecond clocks. They wrap after 49.7 days as on Windows;
// tests move them with an offset (so that a wrap can be tested) that holds for
// every process of the session.
#pragma once

#include "platform/core/win_types.h"

DWORD GetTickCount();
DWORD timeGetTime();

namespace mv::platform {
// Adds `offset_ms` to both clocks for every process of the session.
void set_tick_offset(DWORD offset_ms);
DWORD tick_offset();
}  // namespace mv::platform
