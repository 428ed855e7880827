// A short delay that keeps the calling thread running: it yields the
// processor (Sleep(0)) until the multimedia clock (timeGetTime) has moved on
// by the given milliseconds. The elapsed time is counted with unsigned
// arithmetic, so a wait across the clock's wrap at 2^32 ms ends on time.
#pragma once

#include "platform/core/win_types.h"

namespace mv::win32 {

void busy_wait(DWORD milliseconds);

}  // namespace mv::win32
