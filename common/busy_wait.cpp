/*
 * Spins on the clock, yielding on each pass; a wait of 0 returns without yielding.
 */
#include "common/busy_wait.h"

#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"

namespace mv::win32 {

void busy_wait(DWORD milliseconds) {
    // Started at 0xFFFFFFEC, a clock reading of 30 gives a difference of 50.
    const DWORD start = timeGetTime();
    while (timeGetTime() - start < milliseconds) Sleep(0);
}

}  // namespace mv::win32
