/*
 * Tests threads and critical sections through the Win32-style calls a program would use. Most
 * thread tests start a small routine, hold it at a known point with suspension or an event, and
 * then check its wait result, exit code and what it recorded. A test root is set up first in each
 * thread test, before any object is made. Waits that are expected to succeed are bounded by
 * kGuardMs, so a hang shows up as a failure. The last two tests cover threads that outlive the
 * session or run on into process exit.
 */
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/session_root.h"
#include "platform/kobj/kobj_test_util.h"
#include "platform/kobj/tick_clock.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

namespace {

// What probe_routine saw, read by the test while or after it runs. It has to outlive the thread,
// which holds a plain pointer to it.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<DWORD> tid{0};
    // Starts as the error value, so a routine that never ran cannot pass for one that read a
    // priority.
    std::atomic<int> priority_inside{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<int> apcs_before_start{0};
    HANDLE gate = 0;  // the routine waits for it when set
};

// Shared by the whole test program, so a test that counts APCs sets it to 0 first.
std::atomic<int> g_apc_count{0};
void note_apc(ULONG_PTR) {
    ++g_apc_count;
}

DWORD probe_routine(LPVOID arg) {
    auto* p = static_cast<Probe*>(arg);
    // Read before anything else, so that only APCs run ahead of the routine are counted.
    p->apcs_before_start = g_apc_count.load();
    p->tid = GetCurrentThreadId();
    p->priority_inside = GetThreadPriority(GetCurrentThread());
    ++p->runs;
    if (p->gate) WaitForSingleObject(p->gate, INFINITE);
    return 42;
}

DWORD small_stack_routine(LPVOID) {
    volatile char buf[2048];
    std::memset(const_cast<char*>(buf), 1, sizeof buf);
    return buf[100];
}

}  // namespace

TEST(Thread, SuspendedUntilResumedAndSignalledWhenDone) {
    ScopedTestRoot root;
    Probe probe;
    DWORD tid = 0;
    Handle t(CreateThread(nullptr, 0, probe_routine, &probe, CREATE_SUSPENDED, &tid));
    ASSERT_NE(t.get(), 0u);
    EXPECT_NE(tid, 0u);
    // The short wait gives a thread that wrongly ignored the suspension time to run and be
    // noticed.
    EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
    EXPECT_EQ(probe.runs.load(), 0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // ResumeThread returns the suspend count from before the call: 1 here, and 0 below once
    // nothing is left to resume.
    EXPECT_EQ(ResumeThread(t), 1u);
    ASSERT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.tid.load(), tid);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(t), 0u);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "stays signalled";
}

TEST(Thread, ExitCodeIsStillActiveWhileRunning) {
    ScopedTestRoot root;
    Handle gate(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Probe probe;
    // The closed gate keeps the routine from returning, so the first exit code is read while the
    // thread is surely not done.
    probe.gate = gate;
    Handle t(CreateThread(nullptr, 0, probe_routine, &probe, 0, nullptr));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(gate);
    ASSERT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(GetExitCodeThread(t, nullptr));
}

TEST(Thread, PriorityIsRecordedAndSeenFromInside) {
    ScopedTestRoot root;
    Probe probe;
    Handle t(CreateThread(nullptr, 0, probe_routine, &probe, CREATE_SUSPENDED, nullptr));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    const int priorities[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                              THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                              THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_TIME_CRITICAL};
    for (int p : priorities) {
        ASSERT_TRUE(SetThreadPriority(t, p)) << p;
        EXPECT_EQ(GetThreadPriority(t), p);
    }
    // These lie just outside the Win32 priorities, which are -2 to 2, -15 and 15.
    for (int bad : {3, -3, 14, 16, -16}) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(t, bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    ResumeThread(t);
    ASSERT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    // The loop's last accepted value; the refused ones after it must not have replaced it.
    EXPECT_EQ(probe.priority_inside.load(), THREAD_PRIORITY_TIME_CRITICAL);

    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    SetLastError(0);
    // A number that no handle was made for, so the lookup itself fails.
    EXPECT_EQ(GetThreadPriority(0x7777), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Thread, ApcQueuedWhileSuspendedRunsBeforeTheRoutine) {
    ScopedTestRoot root;
    g_apc_count = 0;
    Probe probe;
    Handle t(CreateThread(nullptr, 0, probe_routine, &probe, CREATE_SUSPENDED, nullptr));
    // The suspended thread already has its APC queue, because CreateThread returns only after the
    // new thread has registered it and published its id.
    ASSERT_NE(QueueUserAPC(note_apc, t, 0), 0u);
    ResumeThread(t);
    ASSERT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(probe.apcs_before_start.load(), 1);
    SetLastError(0);
    EXPECT_EQ(QueueUserAPC(note_apc, t, 0), 0u) << "the thread is gone";
    // A null function is refused even though the calling thread is a valid target.
    EXPECT_EQ(QueueUserAPC(nullptr, GetCurrentThread(), 0), 0u);
}

TEST(Thread, TinyStackRequestStillRuns) {
    ScopedTestRoot root;
    // CreateThread raises the 4096 bytes to its 1 MiB minimum. The routine fills a 2048-byte
    // buffer with ones and returns one of them, hence the exit code 1.
    Handle t(CreateThread(nullptr, 4096, small_stack_routine, nullptr, 0, nullptr));
    ASSERT_NE(t.get(), 0u);
    ASSERT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 1u);
}

TEST(Thread, BadArguments) {
    ScopedTestRoot root;
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A live handle of the wrong kind: the lookup finds an object, but it is not a thread, and the
    // calls must refuse it just like an unknown handle.
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(ResumeThread(e), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(e, &code));
    EXPECT_FALSE(TerminateThread(e, 1));
}

namespace {

// Handles lent to hold_and_wait; the test keeps them open until the thread has ended.
struct Victim {
    HANDLE mutex = 0;
    HANDLE holding = 0;
    HANDLE never = 0;
};

DWORD hold_and_wait(LPVOID arg) {
    auto* v = static_cast<Victim*>(arg);
    // The mutex is created free, so a zero timeout is enough to take it.
    WaitForSingleObject(v->mutex, 0);
    SetEvent(v->holding);
    WaitForSingleObject(v->never, INFINITE);
    // Not reached in the test, as nothing sets the event; an exit code of 0 would mean the wait
    // had returned.
    return 0;
}

DWORD sleep_forever(LPVOID) {
    for (;;) Sleep(INFINITE);
}

}  // namespace

TEST(Thread, TerminateEndsAWaitingThreadWithTheGivenCode) {
    ScopedTestRoot root;
    Victim v;
    Handle m(CreateMutex(nullptr, FALSE, nullptr));
    Handle holding(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Handle never(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    v.mutex = m;
    v.holding = holding;
    v.never = never;
    Handle t(CreateThread(nullptr, 0, hold_and_wait, &v, 0, nullptr));
    // Once this is set the thread owns the mutex, so ending it from here on must leave the mutex
    // abandoned.
    ASSERT_EQ(WaitForSingleObject(holding, kGuardMs), WAIT_OBJECT_0);
    ASSERT_TRUE(TerminateThread(t, 7));
    ASSERT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 7u);
    // A zero timeout is enough, because an ending thread abandons its mutexes before it becomes
    // signalled. WAIT_ABANDONED also makes this thread the owner, so the mutex is released
    // afterwards.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    ReleaseMutex(m);
}

// The suspended thread never reaches its routine: the request wakes it from its start-up wait and
// it leaves at once. Different codes, 3 and 4, show that each thread reports its own.
TEST(Thread, TerminateEndsASleepingOrSuspendedThread) {
    ScopedTestRoot root;
    Handle sleeping(CreateThread(nullptr, 0, sleep_forever, nullptr, 0, nullptr));
    Handle suspended(CreateThread(nullptr, 0, sleep_forever, nullptr, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(TerminateThread(sleeping, 3));
    ASSERT_TRUE(TerminateThread(suspended, 4));
    HANDLE both[] = {sleeping, suspended};
    // Waits for both threads, since the exit codes are read only after each has ended.
    ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, kGuardMs), WAIT_OBJECT_0);
    DWORD a = 0, b = 0;
    GetExitCodeThread(sleeping, &a);
    GetExitCodeThread(suspended, &b);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);
}

TEST(Thread, OtherThreadsCannotBeTerminated) {
    ScopedTestRoot root;
    HANDLE self = 0;
    // Duplicating the pseudo handle gives a real handle to the test's own thread. CreateThread did
    // not make that thread, so TerminateThread must refuse it rather than end the test.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    Handle guard(self);
    SetLastError(0);
    EXPECT_FALSE(TerminateThread(self, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Thread, HandleOfAThreadNotMadeHereIsSignalledWhenItEnds) {
    ScopedTestRoot root;
    HANDLE h = 0;
    // A std::thread gets its control block when it first asks for its own handle, and the block is
    // marked ended as the thread's thread_local data is destroyed.
    std::thread([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
        DWORD code = 0;
        GetExitCodeThread(h, &code);
        EXPECT_EQ(code, STILL_ACTIVE);
    }).join();
    Handle t(h);
    EXPECT_EQ(WaitForSingleObject(t, kGuardMs), WAIT_OBJECT_0);
    // The pseudo handle stands for whichever thread uses it, here the test's own, which is still
    // running.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // Starts TRUE, so the FALSE expected below has to come from the call.
    BOOL other = TRUE;
    // Tried from another thread, because the owner would simply enter once more.
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&cs);
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other) << "entered twice, left once";
    // The second leave matches the second entry and frees the section.
    LeaveCriticalSection(&cs);

    // A thread that leaves what it does not hold changes nothing.
    EnterCriticalSection(&cs);
    std::thread([&] { LeaveCriticalSection(&cs); }).join();
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&cs);

    // A plain int, so updates would be lost if two workers were ever inside together; 4 workers
    // times 10000 rounds must give exactly 40000.
    int counter = 0;
    std::thread workers[4];
    for (auto& w : workers)
        w = std::thread([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
    DeleteCriticalSection(&cs);  // twice is harmless
    // A null section must be tolerated: the test passes only if this call returns.
    EnterCriticalSection(nullptr);
}

// A process that let its session root go (a test's root, at exit) makes no
// session when a thread ends later, not even one that owned a named mutex or
// had asked for its own handle.
TEST(Thread, EndingAfterTheSessionWasLetGoMakesNoSession) {
    ScopedTestRoot root;
    // Only a path, with nothing created there, so anything found at it later was made by the
    // ending thread.
    const std::string untouched = root.path() + "/untouched";
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, go = false;
    HANDLE self = 0;
    std::thread t([&] {
        // Gives this thread a control block, so that its end goes through the thread bookkeeping.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        // Owned, and found by name only once its handle is closed.
        CloseHandle(CreateMutex(nullptr, TRUE, "OwnedAtTheEnd"));
        std::unique_lock lock(m);
        // Set after the handle and the mutex exist, so the session is not let go before the thread
        // has used it.
        ready = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready; });
        // A late user of the session would make this one.
        setenv("MERVANTO_ROOT", untouched.c_str(), 1);
        mv::platform::reset_session_root_for_tests();
        // The thread is held back until the root has been switched, so that it ends strictly after
        // the session was let go.
        go = true;
    }
    cv.notify_all();
    t.join();
    struct stat st {};
    EXPECT_NE(stat(untouched.c_str(), &st), 0) << "the ending thread made a session";
    // Puts the test's own root back before the remaining handle is closed.
    setenv("MERVANTO_ROOT", root.path().c_str(), 1);
    mv::platform::reset_session_root_for_tests();
    EXPECT_NE(self, 0u);
    CloseHandle(self);
}

// Threads that still run while the process exits (their owner never stopped
// them) go on waiting, reading the clock and ending while the process
// destroys its statics: none of that may touch what is already gone.
TEST(Thread, ThreadsStillRunningWhileTheProcessExitsKeepWorking) {
    ScopedTestRoot root;
    run_in_child([] {
        // Static, so the thread routines can use the handles without capturing them; a lambda with
        // captures would not convert to a thread routine.
        static HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        static HANDLE started = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        auto waiter = [](LPVOID) -> DWORD {
            SetEvent(started);
            for (;;) {
                // A zero timeout keeps the thread going through the wait code over and over
                // instead of sleeping in it once.
                WaitForSingleObject(never, 0);
                (void)GetTickCount();
            }
        };
        // Threads that keep starting and ending take the lock as they end.
        auto spawner = [](LPVOID) -> DWORD {
            SetEvent(started);
            for (;;) {
                HANDLE t = CreateThread(
                    nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
                if (!t) continue;
                WaitForSingleObject(t, INFINITE);
                CloseHandle(t);
            }
        };
        for (int i = 0; i < 4; ++i) {
            // Threads 0 and 2 wait, 1 and 3 spawn. The return values 2 and 3 tell a failed
            // creation from a start that never came.
            if (!CreateThread(nullptr, 0, i % 2 ? spawner : waiter, nullptr, 0, nullptr)) return 2;
        }
        // Any one of the four threads sets this, so at least one is in its loop when the exit
        // begins.
        if (WaitForSingleObject(started, kGuardMs) != WAIT_OBJECT_0) return 3;
        std::exit(0);  // a normal end: the statics go while the threads run
    });
}
