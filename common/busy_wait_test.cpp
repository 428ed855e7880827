// The busy-wait on the multimedia clock, across the clock's wrap.
#include <gtest/gtest.h>

#include "common/busy_wait.h"
#include "platform/kobj/tick_clock.h"
#include "platform/testing/test_root.h"

namespace {

// Moves the session's clocks so that timeGetTime() now reads `reading`.
void set_clock(DWORD reading) {
    const DWORD raw = timeGetTime() - mv::platform::tick_offset();
    mv::platform::set_tick_offset(reading - raw);
}

TEST(BusyWait, AWaitThatStartsBeforeTheWrapEndsAfterIt) {
    mv::testing::ScopedTestRoot root;
    // 50 ms that start 20 ms before the wrap end 30 ms after it.
    set_clock(0xFFFFFFFFu - 19);
    const DWORD start = timeGetTime();
    mv::win32::busy_wait(50);
    const DWORD end = timeGetTime();
    EXPECT_GE(end - start, 50u);
    EXPECT_GE(end, 30u);     // the clock has wrapped ...
    EXPECT_LT(end, 60000u);  // ... and the wait did not run on for the clock's whole round
}

TEST(BusyWait, ShortWaitsEnd) {
    mv::testing::ScopedTestRoot root;
    set_clock(0xFFFFFFFFu);
    mv::win32::busy_wait(0);
    const DWORD start = timeGetTime();
    mv::win32::busy_wait(1);
    EXPECT_GE(timeGetTime() - start, 1u);
}

}  // namespace
