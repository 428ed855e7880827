// The services for drivers: DriverCallback to each kind of callback (a window
// of another process too), DefDriverProc and mmTaskCreate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/handle_table.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mm_test_support.h"

namespace {

using mv::testing::make_test_window;
using mv::testing::wait_message;

// Only has to come back unchanged: DriverCallback passes the device on without looking it up.
constexpr HDRVR kDevice = 0x00012345u;

struct Call {
    int count = 0;
    HDRVR device = 0;
    UINT msg = 0;
    DWORD_PTR instance = 0, param1 = 0, param2 = 0;
};
// Outlives a single test, so a test that counts calls clears it first.
Call g_call;

// The old count is read before the assignment replaces the record, so count grows with each call
// while the other fields show the latest one.
void record_call(HDRVR device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    g_call = {g_call.count + 1, device, msg, instance, param1, param2};
}

class DriverCallbackTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root_;
};

TEST_F(DriverCallbackTest, FunctionIsCalledAtOnceWithEveryArgument) {
    g_call = {};
    auto fn = reinterpret_cast<DWORD_PTR>(&record_call);
    // Three different values, so that swapped arguments would show.
    EXPECT_TRUE(DriverCallback(fn, DCB_FUNCTION, kDevice, MM_WOM_DONE, 0x11, 0x22, 0x33));
    EXPECT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.device, kDevice);
    EXPECT_EQ(g_call.msg, MM_WOM_DONE);
    EXPECT_EQ(g_call.instance, 0x11u);
    EXPECT_EQ(g_call.param1, 0x22u);
    EXPECT_EQ(g_call.param2, 0x33u);
    // DCB_NOSWITCH changes nothing here.
    EXPECT_TRUE(DriverCallback(fn, DCB_FUNCTION | DCB_NOSWITCH, kDevice, MM_WOM_DONE, 0, 0, 0));
    EXPECT_EQ(g_call.count, 2);
}

TEST_F(DriverCallbackTest, NothingToDeliverAnswersFalse) {
    g_call = {};
    // Made and then destroyed, so the value has the form of a real window handle but names none.
    HWND gone = make_test_window();
    ASSERT_TRUE(DestroyWindow(gone));
    auto fn = reinterpret_cast<DWORD_PTR>(&record_call);
    struct Case {
        const char* what;
        DWORD_PTR callback;
        DWORD flags;
    };
    // Two cases pass a working function with a wrong kind, so only the kind can be the reason for
    // FALSE. The wide window value would be cut to 1 if its upper half were ignored.
    const Case cases[] = {
        {"no callback", 0, DCB_FUNCTION},
        {"no callback kind", fn, DCB_NULL},
        {"a kind that does not exist", fn, 4},
        {"a window that is gone", gone, DCB_WINDOW},
        {"a window value wider than a handle", 0x100000001ull, DCB_WINDOW},
        {"an event handle that is none", 0x7FFF0001u, DCB_EVENT},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DriverCallback(c.callback, c.flags, kDevice, MM_WOM_DONE, 0, 0, 0)) << c.what;
    // The function given with the wrong kinds was never called, not merely reported as failed.
    EXPECT_EQ(g_call.count, 0);
}

TEST_F(DriverCallbackTest, WindowAndThreadGetTheDeviceAndFirstParameter) {
    HWND window = make_test_window();
    // 0xFFFF0000 has its 32nd bit set, so a param1 carried through a signed 32-bit type would
    // arrive negative. The last argument, 9, is not looked for below because a message cannot
    // carry it.
    ASSERT_TRUE(
        DriverCallback(window, DCB_WINDOW, kDevice, MM_MIXM_LINE_CHANGE, 0, 0xFFFF0000u, 9));
    ASSERT_TRUE(DriverCallback(GetCurrentThreadId(), DCB_TASK, kDevice, MM_WIM_DATA, 0, 0x4242, 9));
    MSG msg{};
    ASSERT_TRUE(wait_message(window, MM_MIXM_LINE_CHANGE, &msg));
    EXPECT_EQ(msg.wParam, kDevice);
    EXPECT_EQ(msg.lParam, static_cast<LPARAM>(0xFFFF0000u));
    ASSERT_TRUE(wait_message(0, MM_WIM_DATA, &msg));
    // A message posted to a thread belongs to no window.
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(msg.wParam, kDevice);
    EXPECT_EQ(msg.lParam, 0x4242);
    DestroyWindow(window);
}

TEST_F(DriverCallbackTest, EventIsSet) {
    // Manual-reset and unset at first, so the wait with no timeout below succeeds only if the
    // callback has set it.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(DriverCallback(event, DCB_EVENT, kDevice, MM_WOM_DONE, 0, 0, 0));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

// A driver's thread in one process reports to the window of a mixer client in
// another, as the notify threads of every process do.
TEST_F(DriverCallbackTest, WindowOfAnotherProcessGetsTheNotice) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The child starts before the window exists, so it has to get the handle through the pipe. Its
    // exit status tells the failures apart: 2 when no whole handle arrived, 1 when DriverCallback
    // answered FALSE.
    pid_t child = mv::testing::start_child([&] {
        // While the child kept its own copy of the write end, its read could never see the end of
        // the pipe, and it would hang if the parent ended without writing.
        close(pipe_fds[1]);
        HWND target = 0;
        if (read(pipe_fds[0], &target, sizeof target) != sizeof target) return 2;
        return DriverCallback(target, DCB_WINDOW, kDevice, MM_MIXM_CONTROL_CHANGE, 0, 0x10, 0) ? 0
                                                                                               : 1;
    });
    close(pipe_fds[0]);
    HWND window = make_test_window();
    ASSERT_EQ(write(pipe_fds[1], &window, sizeof window), static_cast<ssize_t>(sizeof window));
    close(pipe_fds[1]);
    // Once the child has ended with 0 the message has been posted, so a failure further down lies
    // in the delivery.
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    MSG msg{};
    ASSERT_TRUE(wait_message(window, MM_MIXM_CONTROL_CHANGE, &msg));
    EXPECT_EQ(msg.wParam, kDevice);
    EXPECT_EQ(msg.lParam, 0x10);
    DestroyWindow(window);
}

TEST_F(DriverCallbackTest, DefaultDriverProcedureAnswers) {
    struct Case {
        UINT msg;
        LRESULT expected;
    };
    // The last three messages have no case of their own in DefDriverProc and get its default, 0.
    const Case cases[] = {{DRV_LOAD, 1},
                          {DRV_FREE, 1},
                          {DRV_ENABLE, 1},
                          {DRV_DISABLE, 1},
                          {DRV_INSTALL, DRVCNF_OK},
                          {DRV_REMOVE, DRVCNF_OK},
                          {DRV_OPEN, 0},
                          {DRV_CONFIGURE, 0},
                          {DRV_USER, 0}};
    for (const Case& c : cases) EXPECT_EQ(DefDriverProc(1, 2, c.msg, 0, 0), c.expected) << c.msg;
}

// Lies on the test's stack and is filled in by the task's thread, so the test has to wait for the
// task before it returns.
struct TaskRun {
    HANDLE done;
    DWORD_PTR seen;
    DWORD thread;
};

void task(DWORD_PTR instance) {
    auto* run = reinterpret_cast<TaskRun*>(instance);
    run->seen = instance;
    run->thread = GetCurrentThreadId();
    // Comes last because the second run is waited for through this event alone; the fields must be
    // written by then.
    SetEvent(run->done);
}

TEST_F(DriverCallbackTest, TaskRunsOnAThreadOfItsOwn) {
    TaskRun run{CreateEvent(nullptr, TRUE, FALSE, nullptr), 0, 0};
    HANDLE thread = 0;
    ASSERT_EQ(mmTaskCreate(task, &thread, reinterpret_cast<DWORD_PTR>(&run)), 0u);
    ASSERT_NE(thread, 0u);
    // The thread ends after the task returns, so the event is already set and the next wait needs
    // no timeout.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);  // the handle tells its end
    EXPECT_EQ(WaitForSingleObject(run.done, 0), WAIT_OBJECT_0);
    EXPECT_EQ(run.seen, reinterpret_cast<DWORD_PTR>(&run));
    EXPECT_NE(run.thread, GetCurrentThreadId());
    CloseHandle(thread);

    // Without a place for the handle, the thread runs all the same.
    ResetEvent(run.done);
    // No handle comes back, so the event is the only sign of this run. Being manual-reset, it
    // would still be set from the first run had it not been reset.
    ASSERT_EQ(mmTaskCreate(task, nullptr, reinterpret_cast<DWORD_PTR>(&run)), 0u);
    EXPECT_EQ(WaitForSingleObject(run.done, 5000), WAIT_OBJECT_0);
    CloseHandle(run.done);
    EXPECT_EQ(mmTaskCreate(nullptr, &thread, 0), TASKERR_NOTASKSUPPORT);
}

}  // namespace
