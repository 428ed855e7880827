// DuplicateHandle, the session wait lock, the session clock and the
// interlocked operations.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/core/waitable.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kobj_test_util.h"
#include "platform/kobj/tick_clock.h"
#include "platform/kobj/wait_lock.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

namespace {

// A process handle as the process facility makes them, for a given pid.
class FakeProcess : public mv::platform::ProcessObject {
  public:
    explicit FakeProcess(DWORD pid) : pid_(pid) {}
    const char* kind() const override { return "process"; }
    bool is_signalled(DWORD) override { return false; }
    DWORD acquire(DWORD) override { return WAIT_OBJECT_0; }
    mv::platform::WakeWord wake_word() override { return word_.ref(); }
    DWORD process_id() const override { return pid_; }

  private:
    DWORD pid_;
    mv::platform::LocalWakeWord word_;
};

// An object that can cross into another process, as a device file can.
class Crossing : public mv::platform::KernelObject {
  public:
    const char* kind() const override { return "crossing"; }
    // Records the pid and answers a fixed handle, so a test can tell this path from an ordinary
    // copy in the local handle table.
    bool duplicate_into_process(DWORD pid, HANDLE* handle) override {
        target_pid = pid;
        *handle = 0x5550;
        return true;
    }
    DWORD target_pid = 0;
};

}  // namespace

TEST(DuplicateHandle, CopyNamesTheSameObject) {
    ScopedTestRoot root;
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE copy = 0;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(copy, e);
    // Set through the original and waited for through the copy, which shows that both share one
    // state.
    SetEvent(e);
    CloseHandle(e);
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0) << "the copy outlives the original";
    CloseHandle(copy);
}

TEST(DuplicateHandle, CloseSourceClosesItEvenWhenTheCopyFails) {
    ScopedTestRoot root;
    size_t before = mv::platform::handle_count();
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE moved = 0;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &moved, 0, FALSE,
                                DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(e)) << "the source was closed";
    // Two handles were made and the source was closed, which leaves one above the baseline.
    EXPECT_EQ(mv::platform::handle_count(), before + 1);

    // Into another process: an event cannot cross; the source goes anyway.
    HANDLE other = mv::platform::handle_insert(std::make_shared<FakeProcess>(getpid() + 100000));
    HANDLE dummy = 0;
    SetLastError(0);
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), moved, other, &dummy, 0, FALSE,
                                 DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CloseHandle(moved));
    CloseHandle(other);
    EXPECT_EQ(mv::platform::handle_count(), before);
}

TEST(DuplicateHandle, IntoAnotherProcessGoesThroughTheObject) {
    ScopedTestRoot root;
    auto crossing = std::make_shared<Crossing>();
    Handle source(mv::platform::handle_insert(crossing));
    Handle other(mv::platform::handle_insert(std::make_shared<FakeProcess>(4321)));
    HANDLE there = 0;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), source, other, &there, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(there, 0x5550u);
    EXPECT_EQ(crossing->target_pid, 4321u);

    // A process handle that names this process is the same as the pseudo
    // handle.
    Handle self(mv::platform::handle_insert(std::make_shared<FakeProcess>(getpid())));
    HANDLE here = 0;
    // Source and target process both carry this process's pid, so an ordinary local copy is made:
    // the lookup finds the same object, where the cross-process path would have answered 0x5550.
    ASSERT_TRUE(DuplicateHandle(self, source, self, &here, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(mv::platform::handle_lookup(here), crossing);
    CloseHandle(here);
}

TEST(DuplicateHandle, BadArguments) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Handle other(mv::platform::handle_insert(std::make_shared<FakeProcess>(4321)));
    HANDLE out = 0;
    struct Case {
        const char* what;
        HANDLE from, source, to;
        HANDLE* target;
        DWORD error;
    };
    // Each row spoils one argument and leaves the others valid, so the error can be traced to it.
    // The event serves as an open handle of the wrong kind where a process is expected.
    const Case cases[] = {
        {"unknown source", GetCurrentProcess(), 0x7770, GetCurrentProcess(), &out,
         ERROR_INVALID_HANDLE},
        {"source process not a process", e, e, GetCurrentProcess(), &out, ERROR_INVALID_HANDLE},
        {"target process not a process", GetCurrentProcess(), e, e, &out, ERROR_INVALID_HANDLE},
        {"from another process", other, e, GetCurrentProcess(), &out, ERROR_NOT_SUPPORTED},
        {"no target", GetCurrentProcess(), e, GetCurrentProcess(), nullptr,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(DuplicateHandle(c.from, c.source, c.to, c.target, 0, FALSE, 0)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // No row asks for DUPLICATE_CLOSE_SOURCE, so the event must survive them all; a time-out is
    // the answer of an open, unset event.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the event is still open";
}

TEST(DuplicateHandle, CurrentThreadBecomesARealHandle) {
    ScopedTestRoot root;
    EXPECT_EQ(GetCurrentProcess(), 0xFFFFFFFFu);
    EXPECT_EQ(GetCurrentThread(), 0xFFFFFFFEu);
    HANDLE mine = 0;
    // GetCurrentThread() means whichever thread uses it, so the duplicate must be made inside the
    // new thread to name that thread. The priority is set through the pseudo-handle after the copy
    // and read through the copy after the join, which shows that the recorded priority outlives
    // the thread.
    std::thread([&] {
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                                    &mine, 0, FALSE, DUPLICATE_SAME_ACCESS));
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    }).join();
    Handle h(mine);
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(WaitForSingleObject(h, kGuardMs), WAIT_OBJECT_0);
}

// --- The session wait lock ---------------------------------------------

TEST(WaitLock, ProcessKilledWhileHoldingItDoesNotJamTheSession) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, TRUE, FALSE, "AfterTheKill"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = mv::testing::start_child([fds] {
        // The guard's destructor never runs, because SIGKILL ends the child inside pause(); the
        // lock is left held by a dead process.
        mv::platform::WaitLockGuard held;
        char c = 'h';
        // Written only after the guard has the lock, so the parent's read proves that it is held
        // before the kill.
        if (write(fds[1], &c, 1) != 1) return 1;
        pause();
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    close(fds[1]);
    kill(child, SIGKILL);
    EXPECT_EQ(mv::testing::wait_child(child), 128 + SIGKILL);
    // The next user of the lock takes it over from the dead holder.
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, kGuardMs), WAIT_OBJECT_0);
    // The event is manual-reset, so the parent's wait left it set and a fresh process can pass the
    // same wait.
    run_in_child([] {
        HANDLE h = OpenEvent(SYNCHRONIZE, FALSE, "AfterTheKill");
        return h && WaitForSingleObject(h, kGuardMs) == WAIT_OBJECT_0 ? 0 : 1;
    });
}

// --- The session clock -------------------------------------------------

TEST(TickClock, BothClocksAgreeAndMoveForward) {
    ScopedTestRoot root;
    DWORD a = GetTickCount();
    DWORD t = timeGetTime();
    Sleep(20);
    DWORD b = GetTickCount();
    // Unsigned subtraction also catches a clock that runs behind: if t were 1 less than a, the
    // difference would be 0xFFFFFFFF and the bound would fail.
    EXPECT_LT(t - a, 1000u);
    EXPECT_GE(b - a, 20u);
    EXPECT_LT(b - a, 60000u);
}

TEST(TickClock, OffsetWrapsTheClockForEveryProcessOfTheSession) {
    ScopedTestRoot root;
    EXPECT_EQ(mv::platform::tick_offset(), 0u);
    DWORD raw = GetTickCount();
    // 30 ms before the wrap.
    mv::platform::set_tick_offset(0xFFFFFFE2u - raw);
    DWORD before = GetTickCount();
    EXPECT_GE(before, 0xFFFFFFE2u);
    run_in_child([before] {
        DWORD seen = GetTickCount();
        // Modulo 2^32 the difference holds across the wrap: from 0xFFFFFFE2 to 0x0000000A is 30 +
        // 10 = 40 ms.
        DWORD since = seen - before;
        return since < 60000u ? 0 : 1;
    });
    // Longer than the 30 ms left before the wrap, so the next reading lies past zero and is
    // numerically smaller.
    Sleep(40);
    DWORD after = timeGetTime();
    EXPECT_LT(after, before) << "wrapped";
    DWORD elapsed = after - before;
    EXPECT_GE(elapsed, 40u);
    EXPECT_LT(elapsed, 60000u);
}

// --- Interlocked operations ---------------------------------------------

TEST(Interlocked, ResultsOfEachOperation) {
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    // The old value comes back either way; a caller knows that the swap took place when it equals
    // the comparand, as 12 does in the second call and 7 does not here.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12) << "no match, no change";
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
    // The result of 0x7FFFFFFF + 1 is computed in unsigned arithmetic, which gives 0x80000000, the
    // most negative LONG; the decrement goes back the same way.
    v = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&v), static_cast<LONG>(0x80000000u)) << "wraps, no trap";
    EXPECT_EQ(InterlockedDecrement(&v), 0x7FFFFFFF);
}

TEST(Interlocked, WorkOnMemorySharedBetweenProcesses) {
    ScopedTestRoot root;
    // The parent's handle stays open for the whole test, which keeps the name available to a child
    // that opens it late.
    Handle m(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Counters"));
    auto* counters = static_cast<volatile LONG*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(counters, nullptr);
    constexpr int kEach = 20000;
    // Captures nothing and opens the mapping by name, so the same code runs in both children and
    // the parent.
    auto work = [] {
        HANDLE h = OpenFileMapping(FILE_MAP_WRITE, FALSE, "Counters");
        auto* c = static_cast<volatile LONG*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
        for (int i = 0; i < kEach; ++i) {
            InterlockedIncrement(&c[0]);
            InterlockedExchangeAdd(&c[1], 2);
            // Claim-a-slot pattern: only the first claimer of slot 2 wins.
            InterlockedCompareExchange(&c[2], static_cast<LONG>(getpid()), 0);
        }
        UnmapViewOfFile(const_cast<LONG*>(c));
        CloseHandle(h);
        return 0;
    };
    pid_t a = mv::testing::start_child(work);
    pid_t b = mv::testing::start_child(work);
    work();
    EXPECT_EQ(mv::testing::wait_child(a), 0);
    EXPECT_EQ(mv::testing::wait_child(b), 0);
    // Three workers add 1 and 2 in 20000 rounds each, which gives 60000 and 120000. An update lost
    // between processes would leave a total too low.
    EXPECT_EQ(counters[0], 3 * kEach);
    EXPECT_EQ(counters[1], 6 * kEach);
    // The slot starts at 0, so the first exchange in any of the three processes succeeds, and
    // later ones fail against the pid stored there.
    EXPECT_TRUE(counters[2] == a || counters[2] == b || counters[2] == getpid());
    UnmapViewOfFile(const_cast<LONG*>(counters));
}
