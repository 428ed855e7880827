/*
 * Drives the session's wait functions through real events, semaphores, mutexes and threads,
 * covering wait-any, wait-all, argument errors, time-outs and alertable waits. The calls meet in
 * wait_for_objects, which tries the objects first, then the extra condition, then APCs, then the
 * deadline; several tests depend on that order. A time-out of 0 makes a wait a probe, and a
 * successful probe still consumes an auto-reset event or a semaphore count, so the order of the
 * checks within a test matters. The APC tests share two plain globals, which they reset or read
 * only when no other thread is using them.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kobj_test_util.h"
#include "platform/kobj/tick_clock.h"
#include "platform/kobj/wait_objects.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

namespace {

// A mutex whose owner thread has ended.
HANDLE abandoned_mutex() {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    // The thread takes the free mutex and ends without releasing it. Joining here ensures the
    // owner is gone before a caller waits on the handle.
    std::thread([m] { WaitForSingleObject(m, 0); }).join();
    return m;
}

// Sums the APC arguments rather than counting calls, so distinct arguments show which APCs ran.
// Each test that checks it sets it to 0 first.
int g_apc_runs = 0;
DWORD g_apc_thread = 0;
void count_apc(ULONG_PTR add) {
    g_apc_runs += static_cast<int>(add);
    g_apc_thread = GetCurrentThreadId();
}

}  // namespace

TEST(WaitAny, ReturnsTheLowestSignalledIndexAndTakesOnlyIt) {
    ScopedTestRoot root;
    Handle e0(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle e1(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle s2(CreateSemaphore(nullptr, 0, 5, nullptr));
    Handle e3(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    HANDLE all[] = {e0, e1, s2, e3};
    // Signalled in the order 3, 2, 1, so a result that followed signalling order instead of index
    // order would show.
    SetEvent(e3);
    ReleaseSemaphore(s2, 1, nullptr);
    SetEvent(e1);
    EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 0), WAIT_OBJECT_0 + 3);
    // The three waits before this each used up one signal, including the semaphore's single count,
    // so nothing is left.
    EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitAny, AbandonedMutexGivesItsIndex) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Handle m(abandoned_mutex());
    HANDLE both[] = {e, m};
    // The unset event at index 0 is passed over. Taking the mutex at index 1 reports abandonment,
    // yet still makes this thread its owner, hence the release below.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kGuardMs), WAIT_ABANDONED_0 + 1);
    ReleaseMutex(m);
}

TEST(WaitAny, SameHandleTwiceIsAllowed) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    HANDLE twice[] = {e, e};
    // Only wait-all rejects duplicates. Here slot 0 takes the auto-reset event and the scan stops,
    // so the second wait finds it unset.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitAny, AllSixtyFourSlotsAreWatched) {
    ScopedTestRoot root;
    std::vector<Handle> events;
    std::vector<HANDLE> raw;
    for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
        events.emplace_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
        raw.push_back(events.back());
    }
    // Only the last slot can satisfy the wait, so the scan has to reach index 63.
    SetEvent(raw.back());
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, raw.data(), FALSE, 0),
              WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
}

TEST(WaitAll, TakesNothingUntilEveryObjectIsSignalled) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    Handle s(CreateSemaphore(nullptr, 0, 1, nullptr));
    Handle m(CreateMutex(nullptr, FALSE, nullptr));
    HANDLE all[] = {e, s, m};
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    // Nothing was taken by the failed wait: the event is still set and the
    // mutex free for another thread.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The probe above consumed the auto-reset event, so it is set again for the wait-all that
    // should succeed.
    SetEvent(e);
    DWORD other = 0;
    // A mutex can be taken again by its owner, so a probe from this thread would succeed even if
    // the failed wait had kept it.
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);

    ReleaseSemaphore(s, 1, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    // Releasing succeeds only for the owner, which proves the wait acquired the mutex.
    EXPECT_TRUE(ReleaseMutex(m)) << "the wait took the mutex";
}

TEST(WaitAll, CompetingWaitersNeverSplitAPair) {
    ScopedTestRoot root;
    // Two threads each want both auto-reset events; the pair is handed out
    // whole, so each round exactly one of them gets it.
    Handle a(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle done(CreateSemaphore(nullptr, 0, 1000, nullptr));
    constexpr int kRounds = 200;
    std::atomic<int> got{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        HANDLE pair[] = {a, b};
        while (!stop) {
            // The short time-out lets the losing thread see `stop`; with INFINITE it would sleep
            // on after the last round and the join would hang.
            if (WaitForMultipleObjects(2, pair, TRUE, 50) == WAIT_OBJECT_0) {
                ++got;
                ReleaseSemaphore(done, 1, nullptr);
            }
        }
    };
    std::thread t1(worker), t2(worker);
    for (int i = 0; i < kRounds; ++i) {
        SetEvent(a);
        SetEvent(b);
        // Each round must be consumed before the next starts, because setting an auto-reset event
        // that is already set adds nothing. If each worker held one event of the pair, neither
        // would finish and this wait would time out.
        ASSERT_EQ(WaitForSingleObject(done, kGuardMs), WAIT_OBJECT_0);
    }
    stop = true;
    t1.join();
    t2.join();
    EXPECT_EQ(got.load(), kRounds);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(WaitAll, AbandonedMutexGivesItsIndex) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    Handle m(abandoned_mutex());
    HANDLE both[] = {e, m};
    // Both objects are ready, so both are taken. The event reports a plain success and the mutex
    // abandonment, so the result carries index 1, not 0.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kGuardMs), WAIT_ABANDONED_0 + 1);
    ReleaseMutex(m);
}

TEST(Wait, BadArgumentsFail) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    Handle mapping(
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, nullptr));
    HANDLE dup_raw = 0;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &dup_raw, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    Handle dup(dup_raw);
    // Every entry is a valid handle, so the count alone can cause the failure.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e.get());
    HANDLE unknown[] = {e, 0x7FF0};
    HANDLE not_waitable[] = {e, mapping};
    // Two different handle values for one object: the duplicate check compares the objects, not
    // the handles.
    HANDLE same_object[] = {e, dup};
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL wait_all;
        DWORD error;
    };
    const Case cases[] = {
        {"no handles", 0, unknown, FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 2, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"unknown handle", 2, unknown, FALSE, ERROR_INVALID_HANDLE},
        {"not waitable", 2, not_waitable, FALSE, ERROR_INVALID_HANDLE},
        {"one object twice, all", 2, same_object, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clears the error left by the previous case, so a stale code cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.wait_all, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    SetLastError(0);
    // A single zero handle passes the count and array checks and fails at lookup, so the error is
    // the invalid-handle one.
    EXPECT_EQ(WaitForSingleObject(0, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // One object through two handles is fine for wait-any.
    EXPECT_EQ(WaitForMultipleObjects(2, same_object, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Wait, TimeOutIsNotShort) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e, 60), WAIT_TIMEOUT);
    // Only the lower bound is checked, since a loaded machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Wait, TimeOutsEndAcrossAClockWrap) {
    ScopedTestRoot root;
    // Put the session clock 10 ms before its wrap; the waits still end.
    // On a loaded machine the wrap may pass before the first reading: try
    // again until the reading is still before the wrap.
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    DWORD before = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Removing the current offset gives the unshifted clock, so a retry does not build on the
        // offset of the attempt before.
        DWORD raw = GetTickCount() - mv::platform::tick_offset();
        // With raw at 1000 the offset becomes 0xFFFFFC0E, and the sum reads 0xFFFFFFF6, which is
        // 10 below the wrap. The subtraction is modulo 2^32, so it works for any raw value.
        mv::platform::set_tick_offset(0xFFFFFFF6u - raw);
        before = GetTickCount();
        if (before >= 0xFFFFFF00u) break;
    }
    ASSERT_GE(before, 0xFFFFFF00u);
    EXPECT_EQ(WaitForSingleObject(e, 40), WAIT_TIMEOUT);
    EXPECT_EQ(SleepEx(40, TRUE), 0u);
    Sleep(5);
    // Unsigned subtraction carries across the wrap: from 0xFFFFFFF6 to 75 gives 85, the sum of the
    // 40, 40 and 5 ms waits.
    DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 85u);
    EXPECT_LT(elapsed, 60000u) << "elapsed time taken across the wrap";
    EXPECT_LT(GetTickCount(), before) << "the clock wrapped meanwhile";
}

TEST(Alertable, WaitRunsQueuedApcsAndReturnsIoCompletion) {
    ScopedTestRoot root;
    g_apc_runs = 0;
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(QueueUserAPC(count_apc, GetCurrentThread(), 1), 0u);
    ASSERT_NE(QueueUserAPC(count_apc, GetCurrentThread(), 10), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_EQ(g_apc_runs, 0) << "a plain wait runs no APC";
    EXPECT_EQ(WaitForSingleObjectEx(e, INFINITE, TRUE), WAIT_IO_COMPLETION);
    // 1 + 10: one alertable wait ran both queued APCs before it returned.
    EXPECT_EQ(g_apc_runs, 11);
    EXPECT_EQ(SleepEx(0, TRUE), 0u) << "nothing left to run";
}

TEST(Alertable, SignalledObjectComesBeforeApcs) {
    ScopedTestRoot root;
    g_apc_runs = 0;
    Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    QueueUserAPC(count_apc, GetCurrentThread(), 1);
    EXPECT_EQ(WaitForSingleObjectEx(e, 0, TRUE), WAIT_OBJECT_0);
    EXPECT_EQ(g_apc_runs, 0);
    HANDLE one[] = {e};
    // The event is manual-reset and would satisfy the next wait too, ahead of the APC still
    // queued.
    ResetEvent(e);
    // Even with a time-out of 0 the APC runs, because pending APCs are checked before the
    // deadline.
    EXPECT_EQ(WaitForMultipleObjectsEx(1, one, FALSE, 0, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(g_apc_runs, 1);
}

TEST(Alertable, ApcWakesASleepingThreadAndRunsOnIt) {
    ScopedTestRoot root;
    g_apc_runs = 0;
    Handle started(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::atomic<DWORD> sleeper_tid{0};
    std::atomic<DWORD> result{0};
    HANDLE sleeper_handle = 0;
    std::thread sleeper([&] {
        // GetCurrentThread gives a pseudo-handle that means whichever thread uses it, so the
        // sleeper makes a real one for the main thread to queue to.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                        &sleeper_handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
        sleeper_tid = GetCurrentThreadId();
        // Set only after the handle and thread id are stored, since the main thread reads the
        // handle once this event is signalled.
        SetEvent(started);
        result = SleepEx(INFINITE, TRUE);
    });
    ASSERT_EQ(WaitForSingleObject(started, kGuardMs), WAIT_OBJECT_0);
    // The APC may arrive before or during the sleep. The waiter reads its alert word before
    // checking for APCs, so either way it is noticed.
    ASSERT_NE(QueueUserAPC(count_apc, sleeper_handle, 1), 0u);
    sleeper.join();
    CloseHandle(sleeper_handle);
    EXPECT_EQ(result.load(), WAIT_IO_COMPLETION);
    EXPECT_EQ(g_apc_runs, 1);
    EXPECT_EQ(g_apc_thread, sleeper_tid.load());
}

TEST(Alertable, ExtraConditionEndsTheWait) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> input{false};
    mv::platform::LocalWakeWord word;
    HANDLE one[] = {e};
    std::thread poster([&] {
        // The condition must hold before the word moves; in the other order the waiter could wake,
        // find it false and sleep again with no further wake coming.
        input = true;
        mv::platform::wake_word(word.ref());
    });
    // The callback leaves the due time unset, so while the condition is false only the word or the
    // time-out can end the sleep.
    const mv::platform::ExtraCondition extra{[&](std::optional<timespec>&) { return input.load(); },
                                             word.ref()};
    DWORD r = mv::platform::wait_for_objects(1, one, false, kGuardMs, false, &extra);
    poster.join();
    // With one handle, index 1 is the extra condition; the event is never set.
    EXPECT_EQ(r, WAIT_OBJECT_0 + 1);
}
