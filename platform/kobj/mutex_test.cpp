/*
 * Checks mutex and semaphore behaviour through Win32-style calls, within one process and across
 * processes. Mutex ownership belongs to a thread, so a test that needs an outsider or a second
 * owner puts it on a std::thread or in a child process. A time-out of 0 asks for the state at that
 * moment, while kGuardMs bounds waits that depend on another thread or process. Each test declares
 * its ScopedTestRoot first, so the Handle objects declared after it are destroyed before it.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/kobj/kobj_test_util.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

namespace {

// The caller may own the mutex, and its own wait would then be granted recursively; a fresh thread
// sees it as an outsider does. A granted wait is released before the thread ends, or the probe
// itself would leave the mutex abandoned.
DWORD wait_on_other_thread(HANDLE h, DWORD timeout) {
    DWORD r = 0xDEAD;
    std::thread([&] {
        r = WaitForSingleObject(h, timeout);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(h);
    }).join();
    return r;
}

// Whether thread `tid` of this process is asleep now (waits for a state of
// its own rather than a time).
bool asleep(DWORD tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // The command name stands in parentheses and may itself contain spaces or ')', so the state
    // letter is found from the last ')'. In "12 (a) b) S 1" that gives 'S', an interruptible
    // sleep.
    const char* paren = std::strrchr(text, ')');
    return n > 0 && paren && paren[1] == ' ' && paren[2] == 'S';
}

// A child process that takes the named mutex, says so by the named event
// "Held" and then waits to be killed; the mutex is held once this returns.
pid_t start_holder(const char* mutex_name) {
    // Created before the child starts, so that the child's OpenEvent finds the name.
    Handle held(CreateEvent(nullptr, TRUE, FALSE, "Held"));
    pid_t child = mv::testing::start_child([mutex_name] {
        HANDLE mx = OpenMutex(MUTEX_ALL_ACCESS, FALSE, mutex_name);
        if (WaitForSingleObject(mx, kGuardMs) != WAIT_OBJECT_0) return 1;
        SetEvent(OpenEvent(EVENT_ALL_ACCESS, FALSE, "Held"));
        // Keeps the owning process alive; returning here would end it and abandon the mutex before
        // the test sends its signal.
        pause();
        return 0;
    });
    EXPECT_EQ(WaitForSingleObject(held, kGuardMs), WAIT_OBJECT_0);
    return child;
}

}  // namespace

TEST(Mutex, OwnershipIsRecursiveByThread) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, nullptr));
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_on_other_thread(m, 0), WAIT_TIMEOUT);
    // Two granted waits need two releases: this one takes the hold count from 2 to 1, so the other
    // thread still times out.
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(wait_on_other_thread(m, 0), WAIT_TIMEOUT) << "still held once";
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(wait_on_other_thread(m, 0), WAIT_OBJECT_0);
    // Clears the last error, so the code checked below must come from the failing release.
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(Mutex, ReleaseByAThreadThatDoesNotOwnItFails) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, TRUE, nullptr));
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        released = ReleaseMutex(m);
        // The last error is kept per thread, so it has to be read here and carried out in a
        // variable.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(m)) << "the creator owns it";
}

TEST(Mutex, CreatingAnExistingNamedMutexDoesNotTakeIt) {
    ScopedTestRoot root;
    // The single-instance check of a program: the first instance owns the
    // mutex; a second create finds it and owns nothing.
    Handle first(CreateMutex(nullptr, TRUE, "PvTspHiddenWindow"));
    ASSERT_NE(first.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second_handle = 0;
    DWORD second_error = 0;
    BOOL second_release = TRUE;
    // Runs on another thread because this one owns the mutex, and a release here would succeed
    // whether or not the second create had taken ownership.
    std::thread([&] {
        second_handle = CreateMutex(nullptr, TRUE, "PvTspHiddenWindow");
        second_error = GetLastError();
        second_release = ReleaseMutex(second_handle);
    }).join();
    Handle second(second_handle);
    ASSERT_NE(second.get(), 0u);
    EXPECT_EQ(second_error, ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(second_release);
    EXPECT_TRUE(ReleaseMutex(first));
}

TEST(Mutex, ThreadThatEndsHoldingItLeavesItAbandoned) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, nullptr));
    std::thread([&] { ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    // WAIT_ABANDONED also grants ownership, which is why the release below succeeds and the next
    // wait reports a plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(m, kGuardMs), WAIT_ABANDONED);
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "abandonment is told once";
    ReleaseMutex(m);
}

// The waiter may begin its wait before or after the holder ends; either order must give
// WAIT_ABANDONED, so the test needs no timing between them.
TEST(Mutex, WaiterIsWokenWhenTheHoldingThreadEnds) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, nullptr));
    Handle taken(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Handle finish(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::thread holder([&] {
        WaitForSingleObject(m, 0);
        SetEvent(taken);
        WaitForSingleObject(finish, kGuardMs);
    });
    ASSERT_EQ(WaitForSingleObject(taken, kGuardMs), WAIT_OBJECT_0);
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
        result = WaitForSingleObject(m, kGuardMs);
        ReleaseMutex(m);
    });
    SetEvent(finish);
    holder.join();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_ABANDONED);
}

TEST(Mutex, KilledHolderProcessLeavesItAbandoned) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, "Global\\DeviceLock"));
    pid_t child = start_holder("Global\\DeviceLock");
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    kill(child, SIGKILL);
    // Not reaped yet: a zombie holds nothing.
    EXPECT_EQ(WaitForSingleObject(m, kGuardMs), WAIT_ABANDONED);
    // The child is reaped only after the wait above has succeeded; a death by SIGKILL (9) is
    // expected as 137.
    EXPECT_EQ(mv::testing::wait_child(child), 128 + SIGKILL);
    EXPECT_TRUE(ReleaseMutex(m));
}

// Nothing looks again on its own: a waiter without a time-out sleeps until
// the holder's end is seen (and would hang without it).
TEST(Mutex, AWaiterAsleepWakesWhenTheHoldingProcessIsKilled) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, "KilledLock"));
    pid_t child = start_holder("KilledLock");
    std::atomic<DWORD> waiter_tid{0};
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
        // Published before the wait, so the main thread knows whose sleep state to poll.
        waiter_tid = GetCurrentThreadId();
        result = WaitForSingleObject(m, INFINITE);
        if (result == WAIT_ABANDONED) ReleaseMutex(m);
    });
    // Polls up to 10000 times, 1 ms apart, until the waiter has published its id and is asleep.
    // Killing the child earlier could let the waiter find the mutex already abandoned, and no
    // wake-up would be tested.
    for (int i = 0; i < 10000 && (waiter_tid == 0 || !asleep(waiter_tid)); ++i) usleep(1000);
    kill(child, SIGKILL);
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_EQ(mv::testing::wait_child(child), 128 + SIGKILL);
}

TEST(Mutex, HoldingThreadOfAnotherProcessThatEndsLeavesItAbandoned) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, "Shared\\Lock"));
    run_in_child([] {
        HANDLE mx = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Shared\\Lock");
        DWORD r = 0;
        std::thread([&] { r = WaitForSingleObject(mx, kGuardMs); }).join();
        // The child lives on; only its thread is gone.
        HANDLE again = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Shared\\Lock");
        // The child's main thread takes the mutex its ended thread left, using up the abandonment.
        // Its release then lets the parent's wait return WAIT_OBJECT_0.
        DWORD mine = WaitForSingleObject(again, kGuardMs);
        ReleaseMutex(again);
        return r == WAIT_OBJECT_0 && mine == WAIT_ABANDONED ? 0 : 1;
    });
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "released cleanly by the child";
    ReleaseMutex(m);
}

TEST(Mutex, ProcessThatExitsHoldingItLeavesItAbandoned) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, "ExitLock"));
    run_in_child([] {
        HANDLE mx = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "ExitLock");
        // Exit code 0 means the child got the mutex and exits without releasing it.
        return WaitForSingleObject(mx, kGuardMs) == WAIT_OBJECT_0 ? 0 : 1;
    });
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    ReleaseMutex(m);
}

// --- Semaphores ----------------------------------------------------------

TEST(Semaphore, CountsDownAndRefusesPostsPastTheMaximum) {
    ScopedTestRoot root;
    Handle s(CreateSemaphore(nullptr, 2, 3, nullptr));
    ASSERT_NE(s.get(), 0u);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    previous = -1;
    // The count is 2 after the post above, and 2 + 2 would pass the maximum of 3. The whole post
    // is refused, not cut down to 1, and `previous` keeps its -1.
    EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    ASSERT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 2) << "the refused post changed nothing";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(Semaphore, BadArguments) {
    ScopedTestRoot root;
    struct Case {
        LONG initial, maximum;
    };
    // In turn: a maximum of zero, a negative initial count, an initial count above the maximum,
    // and a negative maximum.
    const Case bad[] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
    for (const Case& c : bad) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphore(nullptr, c.initial, c.maximum, nullptr), 0u)
            << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    Handle s(CreateSemaphore(nullptr, 0, 0x7FFFFFFF, nullptr));
    for (LONG n : {0, -1}) {
        SetLastError(0);
        EXPECT_FALSE(ReleaseSemaphore(s, n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // From 0 this reaches the maximum exactly. A second post of the same size would overflow a
    // 32-bit LONG if simply added, so it must be refused before any such sum is stored.
    ASSERT_TRUE(ReleaseSemaphore(s, 0x7FFFFFFF, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(s, 0x7FFFFFFF, nullptr)) << "no overflow past the maximum";
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
}

TEST(Semaphore, NamedCountIsSharedWithAnotherProcess) {
    ScopedTestRoot root;
    Handle s(CreateSemaphore(nullptr, 0, 10, "Slots"));
    run_in_child([] {
        // The name exists, so 5 and 5 are ignored and the count stays 0 of 10. Had they been
        // applied, the semaphore would be full and the post of 3 would fail with exit code 2.
        HANDLE h = CreateSemaphore(nullptr, 5, 5, "Slots");
        if (GetLastError() != ERROR_ALREADY_EXISTS) return 1;
        return ReleaseSemaphore(h, 3, nullptr) ? 0 : 2;
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(Mutex, OwnershipDoesNotKeepTheNameAlive) {
    ScopedTestRoot root;
    // A program's single-instance mutex, closed while still owned as the
    // program ends: the name goes with the handle.
    HANDLE m = CreateMutex(nullptr, TRUE, "PvTspHiddenWindow");
    ASSERT_NE(m, 0u);
    // This is the last handle, and owning the mutex does not count as a reference, so the name
    // must be gone at once although this thread never released it.
    CloseHandle(m);
    SetLastError(0);
    EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, "PvTspHiddenWindow"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    Handle next(CreateMutex(nullptr, TRUE, "PvTspHiddenWindow"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the next instance starts";
}

TEST(Mutex, OwnerThatClosedItsHandleStillAbandonsItWhenItEnds) {
    ScopedTestRoot root;
    Handle kept(CreateMutex(nullptr, FALSE, "Lock"));
    // Ownership follows the thread, not the handle it waited through: closing `mine` releases
    // nothing, and the mutex becomes abandoned only when the thread ends.
    std::thread([] {
        HANDLE mine = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Lock");
        ASSERT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
        CloseHandle(mine);  // owned, handle gone, the mutex lives on in `kept`
    }).join();
    EXPECT_EQ(WaitForSingleObject(kept, kGuardMs), WAIT_ABANDONED);
    ReleaseMutex(kept);
}

TEST(Mutex, ReleasedThroughAnotherHandleOfTheSameName) {
    ScopedTestRoot root;
    Handle a(CreateMutex(nullptr, FALSE, "Twice"));
    Handle b(OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Twice"));
    DWORD later = 0;
    // Both handles reach one mutex, so the waits nest to a count of 2 and two releases through `b`
    // free it. The thread then ends owning nothing, which is why the later wait must not report
    // abandonment.
    std::thread([&] {
        ASSERT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(b));
        EXPECT_TRUE(ReleaseMutex(b));
        EXPECT_FALSE(ReleaseMutex(a)) << "released twice already";
    }).join();
    later = WaitForSingleObject(a, 0);
    EXPECT_EQ(later, WAIT_OBJECT_0) << "released cleanly, not abandoned";
    ReleaseMutex(a);
}
