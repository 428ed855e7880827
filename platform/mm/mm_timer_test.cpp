// The multimedia timer: one-shot events run once, on the timer thread, in
// the order they fall due; killed events never run; callbacks may set and
// kill events themselves.
#include "platform/mm/mm_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Fired {
    UINT id;
    DWORD_PTR user;
    std::thread::id thread;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Fired> g_fired;

void record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::lock_guard lock(g_mutex);
    g_fired.push_back({id, user, std::this_thread::get_id()});
    g_changed.notify_all();
}

// Waits (with a generous guard) until `n` callbacks have run.
std::vector<Fired> wait_fired(std::size_t n) {
    std::unique_lock lock(g_mutex);
    g_changed.wait_for(lock, std::chrono::seconds(20), [n] { return g_fired.size() >= n; });
    return g_fired;
}

class MultimediaTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::lock_guard lock(g_mutex);
        g_fired.clear();
    }
};

TEST_F(MultimediaTimer, AOneShotRunsOnceOnTheTimerThreadWithItsIdAndValue) {
    const UINT id = timeSetEvent(5, 0, record, 0x1234, TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
    ASSERT_NE(id, 0u);
    // A later marker: by the time it ran, the first one could have run again.
    ASSERT_NE(timeSetEvent(30, 0, record, 0x9, TIME_ONESHOT), 0u);
    const auto fired = wait_fired(2);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].id, id);
    EXPECT_EQ(fired[0].user, 0x1234u);
    EXPECT_NE(fired[0].thread, std::this_thread::get_id());
    EXPECT_EQ(fired[1].user, 0x9u);
    // A one-shot that ran is gone.
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST_F(MultimediaTimer, EventsRunInTheOrderTheyFallDue) {
    // Gaps wide enough that no stall of this thread between the calls
    // changes which falls due first.
    ASSERT_NE(timeSetEvent(2000, 0, record, 3, TIME_ONESHOT), 0u);
    ASSERT_NE(timeSetEvent(1, 0, record, 1, TIME_ONESHOT), 0u);
    ASSERT_NE(timeSetEvent(1000, 0, record, 2, TIME_ONESHOT), 0u);
    const auto fired = wait_fired(3);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].user, 1u);
    EXPECT_EQ(fired[1].user, 2u);
    EXPECT_EQ(fired[2].user, 3u);
}

TEST_F(MultimediaTimer, AKilledEventNeverRuns) {
    const UINT killed = timeSetEvent(5000, 0, record, 1, TIME_ONESHOT);
    ASSERT_NE(killed, 0u);
    // Taken back before it ran: it is no longer there to run.
    EXPECT_EQ(timeKillEvent(killed), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(killed), MMSYSERR_INVALPARAM);
    ASSERT_NE(timeSetEvent(1, 0, record, 2, TIME_ONESHOT), 0u);
    const auto fired = wait_fired(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].user, 2u);
}

TEST_F(MultimediaTimer, WhatItDoesNotTakeIsRefused) {
    EXPECT_EQ(timeSetEvent(0, 0, record, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(10, 0, record, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
}

// A callback that kills an event set before it and sets two more.
UINT g_doomed = 0;
MMRESULT g_doomed_killed = MMSYSERR_ERROR;
void chain(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR a, DWORD_PTR b) {
    g_doomed_killed = timeKillEvent(g_doomed);
    timeSetEvent(1, 0, record, 2, TIME_ONESHOT);
    timeSetEvent(50, 0, record, 3, TIME_ONESHOT);
    record(id, msg, user, a, b);
}

TEST_F(MultimediaTimer, ACallbackSetsAndKillsEvents) {
    g_doomed = timeSetEvent(5000, 0, record, 99, TIME_ONESHOT);
    ASSERT_NE(g_doomed, 0u);
    ASSERT_NE(timeSetEvent(1, 0, chain, 1, TIME_ONESHOT), 0u);
    const auto fired = wait_fired(3);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].user, 1u);
    EXPECT_EQ(fired[1].user, 2u);
    EXPECT_EQ(fired[2].user, 3u);
    EXPECT_EQ(g_doomed_killed, TIMERR_NOERROR);
}

}  // namespace
