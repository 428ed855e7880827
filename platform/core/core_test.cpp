#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/session_wake.h"
#include "platform/core/win_errors.h"
#include "platform/testing/test_root.h"

using namespace mv::platform;

namespace {

struct Dummy : KernelObject {
    int* closed;
    explicit Dummy(int* c) : closed(c) {}
    const char* kind() const override { return "dummy"; }
    void on_handle_closed(HANDLE) override { ++*closed; }
};

}  // namespace

TEST(SessionRoot, IsPrivateAndHoldsPaths) {
    mv::testing::ScopedTestRoot root;
    EXPECT_EQ(session_root(), root.path());
    std::string p = session_path("reg/sub/file.txt");
    ASSERT_TRUE(write_file_atomic(p, "hello"));
    std::string back;
    ASSERT_TRUE(read_file(p, back));
    EXPECT_EQ(back, "hello");
    struct stat st {};
    ASSERT_EQ(stat(root.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Threads keep the reference session_root() gave them; a move of the process
// to another root (one per test case) must not change it under them.
TEST(SessionRoot, AReferenceKeepsItsRootWhenTheProcessMovesOn) {
    mv::testing::ScopedTestRoot outer;
    const std::string& held = session_root();
    {
        mv::testing::ScopedTestRoot inner;
        EXPECT_EQ(session_root(), inner.path());
        EXPECT_EQ(held, outer.path());
    }
    EXPECT_EQ(session_root(), outer.path());
    EXPECT_EQ(held, outer.path());
}

TEST(Handles, AreSmallDistinctMultiplesOfFour) {
    int closed = 0;
    std::set<HANDLE> seen;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = handle_insert(std::make_shared<Dummy>(&closed));
        EXPECT_NE(h, 0u);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(h % 4, 0u);
        EXPECT_TRUE(seen.insert(h).second);
    }
    for (HANDLE h : seen) EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closed, 100);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(*seen.begin()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread([] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_MORE_DATA);
    }).join();
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ErrorMapping, NtStatusToWin32) {
    struct Case {
        NTSTATUS status;
        DWORD error;
    };
    const Case cases[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) EXPECT_EQ(win32_error_from_ntstatus(c.status), c.error) << c.status;
}

TEST(Apc, RunsOnTheRegisteredThreadOnly) {
    mv::testing::ScopedTestRoot root;
    register_apc_thread();
    DWORD me = GetCurrentThreadId();
    int ran_on = 0;
    std::thread([&] {
        EXPECT_TRUE(queue_apc(me, [&] { ran_on = static_cast<int>(GetCurrentThreadId()); }));
    }).join();
    EXPECT_TRUE(apcs_pending());
    EXPECT_EQ(run_pending_apcs(), 1);
    EXPECT_EQ(ran_on, static_cast<int>(me));
    EXPECT_FALSE(queue_apc(0x7FFFFFF0u, [] {}));
}

TEST(SessionWake, WakesASleeperInAnotherProcess) {
    mv::testing::ScopedTestRoot root;
    std::uint32_t seen = wake_generation();
    pid_t child = mv::testing::start_child([] {
        usleep(50000);
        wake_all();
        return 0;
    });
    while (wake_generation() == seen) wait_for_wake(seen, 5000);
    EXPECT_NE(wake_generation(), seen);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
}

// Waking creates nothing: a session where nobody waits has no wake word, and
// a late waker (a child ending after its test's root is gone) must not bring
// a removed root back or make the user's default one.
TEST(SessionWake, AWakeWithNobodyWaitingCreatesNothing) {
    mv::testing::ScopedTestRoot root;
    wake_all();
    struct stat st {};
    EXPECT_NE(stat((root.path() + "/kobj/wake").c_str(), &st), 0);

    const std::string gone = root.path() + "/gone";
    setenv("MERVANTO_ROOT", gone.c_str(), 1);
    reset_session_root_for_tests();
    wake_all();
    EXPECT_NE(stat(gone.c_str(), &st), 0) << "the wake made the root";
    EXPECT_EQ(session_root_name(), gone);
}

TEST(SessionWake, AWaiterMakesTheWordAndAWakerInAnotherProcessFindsIt) {
    mv::testing::ScopedTestRoot root;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The child has never used the session: its wake must find the word the
    // parent made after the fork.
    pid_t child = mv::testing::start_child([&go] {
        char c;
        if (read(go[0], &c, 1) != 1) return 1;
        wake_all();
        return 0;
    });
    std::uint32_t seen = wake_generation();
    ASSERT_EQ(write(go[1], "w", 1), 1);
    for (int i = 0; i < 100 && wake_generation() == seen; ++i) wait_for_wake(seen, 100);
    EXPECT_NE(wake_generation(), seen);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    close(go[0]);
    close(go[1]);
}
