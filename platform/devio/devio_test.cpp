/*
 * Drives CreateFile, ReadFile, WriteFile, DeviceIoControl and the overlapped calls against
 * loopback devices in a kernel host, and checks results, error codes and how long an open lives.
 * The fixture names the host program before a test body makes its first device call. Bytes written
 * through one open fill a waiting read or are kept for a later one, so a test decides when a
 * pending read completes. For lifetimes across processes, children hold duplicated handles while
 * pipes put the steps in order. The shared device's counters, fetched over the host's control
 * channel, show whether clean-up has run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/waitable.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/devio/testing/test_devices.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/process.h"
#include "platform/testing/test_root.h"

using namespace mv::devio_testing;

namespace {

// Both names lead to loopback devices that differ in sharing. kExclusive admits one open at a
// time, so trying to open it tells a test whether an earlier open still lives.
constexpr const char* kShared = "\\\\.\\MvTestShared";
constexpr const char* kExclusive = "\\\\.\\MvTestExclusive";

// Each case has a session of its own whose kernel host carries the test
// devices; the host ends when the session root goes.
class DevioTest : public ::testing::Test {
  protected:
    // root_ already exists here, since members are built before SetUp. The host program must lie
    // in the directory of the test program, and the last argument replaces a value inherited from
    // the environment.
    void SetUp() override {
        setenv("MERVANTO_KHOST", (mv::testing::program_dir() + "/mvkhost_testdevs").c_str(), 1);
    }
    // Runs before root_ is destroyed, so the session still stands while the variable goes.
    void TearDown() override { unsetenv("MERVANTO_KHOST"); }

    // The defaults share reading and writing, so two plain opens of the shared device can live
    // side by side. A test passes just the argument it varies.
    static HANDLE open(const char* name, DWORD flags = 0,
                       DWORD access = GENERIC_READ | GENERIC_WRITE,
                       DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
        return CreateFile(name, access, share, nullptr, OPEN_EXISTING, flags, 0);
    }
    // Goes through the control channel and not through a device handle, so asking adds no open to
    // the counts. The numbers are those of the shared device; opens of the exclusive one do not
    // appear.
    static std::string stats() { return mv::khost::host_control({"testdev", "stats"}).text; }
    // Passes no OVERLAPPED, so the call returns with the write finished. A short write counts as a
    // failure.
    static bool write_text(HANDLE h, const std::string& text) {
        DWORD n = 0;
        return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
               n == text.size();
    }

    mv::testing::ScopedTestRoot root_;
};

// A pipe for handshakes between a test and its child process.
struct Pipe {
    // Both processes keep both ends after the fork. A get() without a matching put() therefore
    // blocks rather than seeing the end of the pipe, so the two must be paired.
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    // Four bytes carry a handle value or a step number. A pipe write this small is atomic, so the
    // reader does not see half a value.
    void put(std::uint32_t v) { EXPECT_EQ(write(fds[1], &v, 4), 4); }
    // A failed or short read yields 0xFFFFFFFF, which differs from the step numbers 0, 1 and 2
    // that the tests send.
    std::uint32_t get() {
        std::uint32_t v = 0;
        return read(fds[0], &v, 4) == 4 ? v : 0xFFFFFFFFu;
    }
};

}  // namespace

TEST_F(DevioTest, NamesThatAreNoDeviceOrUnknownAreRefused) {
    struct Case {
        const char* name;
        DWORD error;
    };
    const Case cases[] = {
        {"C:\\file.txt", ERROR_FILE_NOT_FOUND},  // a file of the drive that is not there
        {"\\\\.\\NoSuchDevice", ERROR_FILE_NOT_FOUND},
        {"\\\\?\\root#nothing#0000#{00000000-0000-0000-0000-000000000000}", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(open(c.name), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST_F(DevioTest, SynchronousWriteFillsTheReadOfAnotherOpenByInterfacePath) {
    HANDLE a = open(kShared);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // The interface path names the same device, in any case and with "\\.\".
    std::string upper = kTestInterfacePath;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    HANDLE b = open(upper.c_str());
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    // Write first, then read: the device keeps the bytes while no read waits. The other way round,
    // this single thread would block in ReadFile with nobody left to write.
    ASSERT_TRUE(write_text(a, "hello device"));
    char buffer[5] = {};
    // Starts at a value the read cannot produce, so the 5 below must come from the call.
    DWORD n = 99;
    // A read shorter than the data takes what fits.
    ASSERT_TRUE(ReadFile(b, buffer, sizeof buffer, &n, nullptr));
    // The write was 12 bytes and the buffer holds 5. The device hands over the first 5 and drops
    // the other 7 instead of keeping them for a later read.
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    SetLastError(0);
    // The value of a closed handle is refused at once, although the device itself is still there.
    EXPECT_FALSE(ReadFile(a, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The device copies the input to its output for each of these codes, even the failing ones, so the
// table shows what the caller gets to see of it. The failure with data reports 0 bytes and leaves
// the buffer alone. The overflow also returns FALSE, yet delivers its 4 bytes.
TEST_F(DevioTest, OutputComesBackOnlyWithALengthAndANonErrorStatus) {
    HANDLE h = open(kShared);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        DWORD code;
        DWORD out_size;
        BOOL ok;
        DWORD error;
        DWORD bytes;
        bool copied;
    };
    // In the second row the output size is 0, so the device copies min(0, 4) = 0 bytes and the
    // call still succeeds. The last row is a code the device does not know.
    const Case cases[] = {
        {kIoctlEcho, 4, TRUE, 0, 4, true},
        {kIoctlEcho, 0, TRUE, 0, 0, false},
        {kIoctlFailWithData, 4, FALSE, ERROR_GEN_FAILURE, 0, false},
        {kIoctlOverflow, 4, FALSE, ERROR_MORE_DATA, 4, true},
        {0x00220FFF, 4, FALSE, ERROR_INVALID_FUNCTION, 0, false},
    };
    for (const Case& c : cases) {
        char in[4] = {'a', 'b', 'c', 'd'};
        // The dashes show whether the call touched the buffer: "----" must survive where nothing
        // is to be copied.
        char out[4] = {'-', '-', '-', '-'};
        DWORD bytes = 77;
        SetLastError(0);
        BOOL ok = DeviceIoControl(h, c.code, in, 4, c.out_size ? out : nullptr, c.out_size, &bytes,
                                  nullptr);
        EXPECT_EQ(ok, c.ok) << c.code;
        // The last error is compared after a failure alone; a successful call's row has 0 there as
        // a filler.
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.code;
        }
        EXPECT_EQ(bytes, c.bytes) << c.code;
        EXPECT_EQ(std::string(out, 4), c.copied ? "abcd" : "----") << c.code;
    }
    CloseHandle(h);
}

// The device treats kIoctlReadOnly and kIoctlEcho alike, so the refusal of the first must come
// from the access check on the open, before the device's own code runs. The echo and the write
// then show that the handle itself works.
TEST_F(DevioTest, AccessOfTheOpenLimitsItsRequests) {
    HANDLE h = open(kShared, 0, GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char b[4] = {};
    DWORD n = 0;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, b, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeviceIoControl(h, kIoctlReadOnly, b, 4, b, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeviceIoControl(h, kIoctlEcho, b, 4, b, 4, &n, nullptr));
    EXPECT_TRUE(write_text(h, "x"));
    CloseHandle(h);
}

// The check runs both ways: the access of the new open must fit the share mode of the earlier one,
// and the earlier access must fit the new share mode. In the fifth row the first open shares
// nothing, so even a plain read open is refused.
TEST_F(DevioTest, ShareModesOfOpensMustAgree) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ,
                    SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second_opens;
    };
    const Case cases[] = {
        {R | W, SR | SW, R | W, SR | SW, true},
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false},      // the first does not share writing
        {R | W, SR | SW, R, SR, false},  // the second does not share the first's writing
        {R, 0, R, SR | SW, false},
        {0, 0, R | W, SR | SW, true},  // an open without access takes no part
    };
    for (const Case& c : cases) {
        HANDLE first = open(kShared, 0, c.access1, c.share1);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0);
        HANDLE second = open(kShared, 0, c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens)
            << c.access1 << " " << c.share1 << " " << c.access2 << " " << c.share2;
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        else
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        // Must go before the next row, or its access and share mode would take part in that row's
        // check.
        CloseHandle(first);
    }
}

TEST_F(DevioTest, ExclusiveDeviceRefusesASecondOpenFromAnotherProcess) {
    HANDLE h = open(kExclusive);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The child reports through its exit code, because an expectation that fails in a forked copy
    // is not recorded in this process. The error wanted is access denied, not the sharing
    // violation that conflicting share modes give.
    pid_t child = mv::testing::start_child([] {
        SetLastError(0);
        HANDLE again = open(kExclusive);
        return again == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
    });
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    CloseHandle(h);
    // Once the open is cleaned up the device opens again.
    HANDLE later = open(kExclusive);
    EXPECT_NE(later, INVALID_HANDLE_VALUE);
    CloseHandle(later);
}

TEST_F(DevioTest, OverlappedReadCompletesLaterAndSignalsTheHandle) {
    HANDLE reader = open(kShared, FILE_FLAG_OVERLAPPED);
    HANDLE writer = open(kShared);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    char buffer[16] = {};
    // Set to 5 to show that the pending call writes 0 here.
    DWORD n = 5;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(n, 0u);
    // With FALSE the call only polls, so a read that still waits gives ERROR_IO_INCOMPLETE instead
    // of blocking.
    EXPECT_FALSE(GetOverlappedResult(reader, &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    // Looks up the object behind the handle to read its signal state directly, without a wait
    // call.
    auto waitable = mv::platform::handle_lookup_as<mv::platform::WaitableObject>(reader);
    ASSERT_NE(waitable, nullptr);
    EXPECT_FALSE(waitable->is_signalled(0));
    ASSERT_TRUE(write_text(writer, "overlapped"));
    // With TRUE the call blocks until the completion has arrived, after which the buffer, the
    // count and the signal state can be checked.
    ASSERT_TRUE(GetOverlappedResult(reader, &ov, &n, TRUE));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    EXPECT_EQ(std::string(buffer, n), "overlapped");
    EXPECT_TRUE(waitable->is_signalled(0));
    // Without an OVERLAPPED a request on it waits for its completion.
    char echo[3] = {'a', 'b', 'c'};
    EXPECT_TRUE(DeviceIoControl(reader, kIoctlEcho, echo, 3, buffer, 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST_F(DevioTest, ClosingTheLastHandleCancelsAPendingReadWithNoBytes) {
    HANDLE h = open(kShared, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A second handle of this process to the same open keeps it.
    HANDLE twin = 0;
    // The twin is a second handle to one open, not a second open, so the counters at the end still
    // say creates=1.
    ASSERT_TRUE(mv::platform::duplicate_device_handle(h, GetCurrentProcessId(), &twin));
    OVERLAPPED ov{};
    char buffer[8];
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, nullptr, &ov));
    EXPECT_TRUE(CloseHandle(h));
    // Closing the first handle must leave the read pending, since the open lives on through the
    // twin.
    EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
    // This close ends the open. The device's clean-up flushes the read with STATUS_CANCELLED,
    // which the caller sees as ERROR_OPERATION_ABORTED.
    EXPECT_TRUE(CloseHandle(twin));
    DWORD n = 99;
    SetLastError(0);
    // Both handles are closed by now, so 0 is passed and the result has to come from the
    // OVERLAPPED alone.
    EXPECT_FALSE(GetOverlappedResult(0, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ov.InternalHigh, 0u);
    EXPECT_EQ(stats(), "creates=1 cleanups=1 closes=1 pending=0");
}

TEST_F(DevioTest, CancelIoCancelsOnlyTheCallingThreadsRequests) {
    HANDLE h = open(kShared, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED mine{}, other{};
    char a[4], b[4];
    // issued tells the test that the other request is pending. release keeps the other thread
    // alive, because its end would cancel that request and hide what CancelIo did.
    std::promise<void> issued, release;
    std::thread other_thread([&] {
        // This control is parked by the device and has no normal completion, so it can end here by
        // cancellation alone.
        EXPECT_FALSE(DeviceIoControl(h, kIoctlPend, nullptr, 0, b, 4, nullptr, &other));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        issued.set_value();
        release.get_future().wait();
    });
    issued.get_future().wait();
    EXPECT_FALSE(ReadFile(h, a, 4, nullptr, &mine));
    EXPECT_TRUE(CancelIo(h));
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(h, &mine, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // CancelIo has already taken effect on this thread's read, so a request still pending here was
    // left out on purpose and not just late.
    EXPECT_FALSE(HasOverlappedIoCompleted(&other));
    // The other thread's request goes when that thread ends.
    release.set_value();
    other_thread.join();
    EXPECT_FALSE(GetOverlappedResult(h, &other, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    CloseHandle(h);
}

// One open holds at most 256 requests in the host; more are refused with
// an error of their own, and the open goes on working.
TEST_F(DevioTest, AnOpensPendingRequestsAreBounded) {
    HANDLE h = open(kShared, FILE_FLAG_OVERLAPPED);
    HANDLE writer = open(kShared);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 300 reads against a bound of 256 leave 300 - 256 = 44 to be refused.
    std::vector<OVERLAPPED> ov(300);
    // Each read has a buffer of its own that must stay valid until that read has completed.
    char buffer[300][4];
    // Pending and refused reads both return FALSE here; the refusal is told apart later, through
    // the result of its OVERLAPPED.
    for (size_t i = 0; i < ov.size(); ++i) EXPECT_FALSE(ReadFile(h, buffer[i], 4, nullptr, &ov[i]));
    // The refusals come back; the others pend.
    int refused = 0;
    for (size_t i = 0; i < ov.size(); ++i) {
        // The first 256 reads are skipped because they are pending with no data on the way, and
        // waiting for one of them would block for good.
        if (i < 256) continue;
        DWORD n = 0;
        EXPECT_FALSE(GetOverlappedResult(h, &ov[i], &n, TRUE)) << i;
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) ++refused;
    }
    EXPECT_EQ(refused, 44);
    // The writer's open counts too, hence creates=2. The refused reads never reached the device's
    // queue, so pending is 256 and not 300.
    EXPECT_EQ(stats(), "creates=2 cleanups=0 closes=0 pending=256");
    // A write completes one read, the oldest, so the data lands in the first buffer and the reads
    // from 1 to 255 stay pending.
    ASSERT_TRUE(write_text(writer, "late"));
    DWORD n = 0;
    ASSERT_TRUE(GetOverlappedResult(h, &ov[0], &n, TRUE));
    EXPECT_EQ(std::string(buffer[0], n), "late");
    // This thread issued the reads, so one call cancels the 255 that are left.
    EXPECT_TRUE(CancelIo(h));
    for (size_t i = 1; i < 256; ++i) {
        EXPECT_FALSE(GetOverlappedResult(h, &ov[i], &n, TRUE));
        EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    }
    CloseHandle(h);
    CloseHandle(writer);
}

TEST_F(DevioTest, AThreadsPendingRequestsAreCancelledWhenItEnds) {
    HANDLE h = open(kShared, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    char buffer[4];
    // The buffer and the OVERLAPPED belong to the test and not to the thread, so they outlive it
    // and can still take the cancelled completion.
    std::thread([&] { EXPECT_FALSE(ReadFile(h, buffer, 4, nullptr, &ov)); }).join();
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    CloseHandle(h);
}

namespace {
// A completion routine gets no context argument, so it reports through these globals. The starting
// values differ from what a completed read gives, and a thread of 0 means that the routine has not
// run.
DWORD g_routine_error = 0xFFFF, g_routine_bytes = 0xFFFF, g_routine_thread = 0;
LPOVERLAPPED g_routine_ov = nullptr;
// Stores the thread id along with its arguments, so a test can check that the routine ran on the
// thread that issued the read.
void completion_routine(DWORD error, DWORD bytes, LPOVERLAPPED ov) {
    g_routine_error = error;
    g_routine_bytes = bytes;
    g_routine_ov = ov;
    g_routine_thread = GetCurrentThreadId();
}
}  // namespace

TEST_F(DevioTest, CompletionRoutineIsQueuedToTheIssuingThread) {
    HANDLE reader = open(kShared, FILE_FLAG_OVERLAPPED);
    HANDLE writer = open(kShared);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    char buffer[8];
    // Only an overlapped handle takes completion routines.
    EXPECT_FALSE(ReadFileEx(writer, buffer, 8, &ov, completion_routine));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(ReadFileEx(reader, buffer, sizeof buffer, &ov, completion_routine));
    ASSERT_TRUE(write_text(writer, "apc"));
    DWORD n = 0;
    // Waits without being alertable: the read is complete afterwards, but its routine is still in
    // the queue.
    ASSERT_TRUE(GetOverlappedResult(reader, &ov, &n, TRUE));
    EXPECT_EQ(g_routine_thread, 0u);  // not before an alertable wait
    EXPECT_TRUE(mv::platform::apcs_pending());
    // Runs the queue by hand on this thread and returns how many routines ran.
    EXPECT_EQ(mv::platform::run_pending_apcs(), 1);
    EXPECT_EQ(g_routine_thread, GetCurrentThreadId());
    EXPECT_EQ(g_routine_error, 0u);
    EXPECT_EQ(g_routine_bytes, 3u);
    EXPECT_EQ(g_routine_ov, &ov);
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST_F(DevioTest, DuplicateInAnotherProcessReachesTheSameOpenAfterTheOriginalCloses) {
    // Only the open itself can reach an exclusive device: the child's
    // duplicate works where its own CreateFile is refused.
    HANDLE h = open(kExclusive);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pipe to_child, to_parent;
    // The child has to exist before the duplicate, which is made for its process id. The handle
    // value therefore reaches it through the pipe, and a different exit code marks each step that
    // can fail.
    pid_t child = mv::testing::start_child([&] {
        HANDLE dup = to_child.get();
        if (open(kExclusive) != INVALID_HANDLE_VALUE) return 2;
        to_parent.put(1);  // tried; now waits for the original to close
        // Waits until the parent has closed the original, so the write and the read below depend
        // on the duplicate alone.
        if (to_child.get() != 2) return 3;
        std::string text = "same open";
        DWORD n = 0;
        if (!WriteFile(dup, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) return 4;
        char back[16] = {};
        if (!ReadFile(dup, back, sizeof back, &n, nullptr)) return 5;
        if (std::string(back, n) != text) return 6;
        return CloseHandle(dup) ? 0 : 7;
    });
    HANDLE in_child = 0;
    ASSERT_TRUE(mv::platform::duplicate_device_handle(h, static_cast<DWORD>(child), &in_child));
    // Duplicates made for another process take their values from a range that begins at
    // kForeignHandleBase.
    EXPECT_GE(in_child, mv::platform::kForeignHandleBase);
    to_child.put(in_child);
    EXPECT_EQ(to_parent.get(), 1u);
    EXPECT_TRUE(CloseHandle(h));
    to_child.put(2);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    // The child's close was the last handle anywhere: the device opens again.
    HANDLE again = open(kExclusive);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(DevioTest, CleanUpWaitsForTheLastHandleAnywhere) {
    HANDLE h = open(kShared);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pipe to_child, to_parent;
    pid_t child = mv::testing::start_child([&] {
        HANDLE dup = to_child.get();
        char b[1];
        DWORD n = 0;
        // A request joins the duplicate; the echo needs no peer.
        if (!DeviceIoControl(dup, kIoctlEcho, b, 1, b, 1, &n, nullptr)) return 2;
        to_parent.put(1);
        // The value does not matter; this holds the duplicate open until the parent has read the
        // counters.
        to_child.get();
        return CloseHandle(dup) ? 0 : 3;
    });
    HANDLE in_child = 0;
    ASSERT_TRUE(mv::platform::duplicate_device_handle(h, static_cast<DWORD>(child), &in_child));
    to_child.put(in_child);
    EXPECT_EQ(to_parent.get(), 1u);
    CloseHandle(h);
    // The original is closed, but the child's duplicate still keeps the open, so neither clean-up
    // nor close has been counted.
    EXPECT_EQ(stats(), "creates=1 cleanups=0 closes=0 pending=0");
    to_child.put(0);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    // The child's close reached the host before it ended; clean-up follows
    // on the host's side.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to 10 seconds, because the host finishes on its own time. The check after the
    // loop repeats the comparison, so a timeout shows the counters as they were.
    while (stats() != "creates=1 cleanups=1 closes=1 pending=0" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(stats(), "creates=1 cleanups=1 closes=1 pending=0");
}

TEST_F(DevioTest, DuplicateNeverTakenIsReleasedWhenItsProcessEnds) {
    HANDLE h = open(kExclusive);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pipe to_child;
    // The child reads the value but makes no call with it, so the duplicate stays unclaimed until
    // the process ends.
    pid_t child = mv::testing::start_child([&] { return to_child.get() == 0 ? 1 : 0; });
    HANDLE in_child = 0;
    ASSERT_TRUE(mv::platform::duplicate_device_handle(h, static_cast<DWORD>(child), &in_child));
    CloseHandle(h);
    // The duplicate still holds the open.
    EXPECT_EQ(open(kExclusive), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    to_child.put(in_child);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    HANDLE again = INVALID_HANDLE_VALUE;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The release follows the child's end at some later moment, so the open is retried. The
    // attempt that succeeds also ends the loop with its handle in again.
    while ((again = open(kExclusive)) == INVALID_HANDLE_VALUE &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(DevioTest, DuplicateValueIsRefusedToAnyOtherProcess) {
    HANDLE h = open(kShared);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pipe to_child;
    pid_t target = mv::testing::start_child([&] { return to_child.get() == 0 ? 1 : 0; });
    HANDLE value = 0;
    ASSERT_TRUE(mv::platform::duplicate_device_handle(h, static_cast<DWORD>(target), &value));
    // Another process that learns the value cannot take the duplicate.
    pid_t thief = mv::testing::start_child([value] {
        char b[1];
        DWORD n;
        return DeviceIoControl(value, kIoctlEcho, b, 1, b, 1, &n, nullptr) ? 1 : 0;
    });
    EXPECT_EQ(mv::testing::wait_child(thief), 0);
    // The target must live until the other child is done. Its end would release the duplicate, and
    // the refusal would then prove nothing.
    to_child.put(1);
    EXPECT_EQ(mv::testing::wait_child(target), 0);
    CloseHandle(h);
}

TEST_F(DevioTest, HandlesInheritedByForkAreNotUsableAndDoNotHoldTheOpen) {
    HANDLE h = open(kExclusive);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pipe to_child, to_parent;
    pid_t child = mv::testing::start_child([&] {
        char b[1];
        DWORD n;
        SetLastError(0);
        // The child has the parent's handle value in its copied memory, yet the call must fail as
        // for an unknown handle.
        bool refused = !DeviceIoControl(h, kIoctlEcho, b, 1, b, 1, &n, nullptr) &&
                       GetLastError() == ERROR_INVALID_HANDLE;
        to_parent.put(refused ? 1 : 2);
        to_child.get();
        return 0;
    });
    // Waits for the child's attempt before closing, so the refusal cannot come from the parent's
    // close.
    EXPECT_EQ(to_parent.get(), 1u);
    CloseHandle(h);
    // The child still runs, yet the open is gone.
    HANDLE again = open(kExclusive);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    to_child.put(0);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
}

TEST_F(DevioTest, RemovedDeviceFailsWhatIsPendingAndWhatComes) {
    HANDLE h = open(kShared, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    char buffer[4];
    EXPECT_FALSE(ReadFile(h, buffer, 4, nullptr, &ov));
    // Unplugging flushes the waiting read with STATUS_DEVICE_NOT_CONNECTED. The handle stays open
    // here, to show what later requests on it get.
    ASSERT_EQ(mv::khost::host_control({"testdev", "unplug"}).error, 0u);
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The call fails as a pending one would, and the reason is read from the result. A new open
    // fails differently, since the name itself is gone.
    EXPECT_FALSE(ReadFile(h, buffer, 4, nullptr, &ov));
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(open(kShared), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    CloseHandle(h);
    // Plugging in creates new device objects under the same names, so a fresh open works again.
    ASSERT_EQ(mv::khost::host_control({"testdev", "plug"}).error, 0u);
    HANDLE again = open(kShared);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(DevioTest, OverlappedEventIsResetAtTheStartAndSetAtTheEnd) {
    HANDLE reader = open(kShared, FILE_FLAG_OVERLAPPED);
    HANDLE writer = open(kShared);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Manual-reset and set from the start, so the timeout below can come only from the read having
    // reset it.
    HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    char buffer[8];
    EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, nullptr, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(write_text(writer, "event"));
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    // The device handle is signalled by the completion too.
    EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_OBJECT_0);
    DWORD n = 0;
    EXPECT_TRUE(GetOverlappedResult(reader, &ov, &n, FALSE));
    EXPECT_EQ(n, 5u);
    CloseHandle(event);
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST_F(DevioTest, CompletionRoutineRunsInAnAlertableWait) {
    HANDLE reader = open(kShared, FILE_FLAG_OVERLAPPED);
    HANDLE writer = open(kShared);
    OVERLAPPED ov{};
    char buffer[8];
    // An earlier test may have left its thread id here.
    g_routine_thread = 0;
    ASSERT_TRUE(ReadFileEx(reader, buffer, sizeof buffer, &ov, completion_routine));
    // A wait that is not alertable leaves the routine queued.
    EXPECT_EQ(SleepEx(0, FALSE), 0u);
    // Another thread writes, so the completion does not depend on what the waiting thread does.
    // The join makes sure the write is over before the alertable wait.
    std::thread([&] { EXPECT_TRUE(write_text(writer, "alert")); }).join();
    // The wait ends early with WAIT_IO_COMPLETION because a routine ran; after the full 10 seconds
    // it would return 0.
    EXPECT_EQ(SleepEx(10000, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(g_routine_thread, GetCurrentThreadId());
    EXPECT_EQ(g_routine_bytes, 5u);
    EXPECT_EQ(std::string(buffer, 5), "alert");
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST_F(DevioTest, DuplicateHandleIntoAnotherProcessWithCloseSource) {
    HANDLE h = open(kExclusive);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pipe to_child, to_parent;
    pid_t child = mv::testing::start_child([&] {
        HANDLE dup = to_child.get();
        std::string text = "through DuplicateHandle";
        DWORD n = 0;
        if (!WriteFile(dup, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) return 2;
        char back[32] = {};
        if (!ReadFile(dup, back, sizeof back, &n, nullptr) || std::string(back, n) != text)
            return 3;
        return CloseHandle(dup) ? 0 : 4;
    });
    // The child is still blocked on its pipe, so its process id is valid for OpenProcess.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(process, 0u);
    HANDLE in_child = 0;
    // With DUPLICATE_SAME_ACCESS the access argument of 0 is ignored. DUPLICATE_CLOSE_SOURCE
    // closes h as part of the call, which is why the CloseHandle below must fail.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, process, &in_child, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    // The source is gone here; the open lives on in the child.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    to_child.put(in_child);
    // The process handle tells that the child has ended; its exit code is then collected by
    // wait_child.
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    CloseHandle(process);
}

TEST_F(DevioTest, AProcessTakesAnotherProcessesHandleForItself) {
    // The way a second process reaches the device the first one opened: it
    // duplicates the opener's handle into itself.
    Pipe to_child, to_parent;
    pid_t opener = mv::testing::start_child([&] {
        HANDLE h = open(kExclusive);
        if (h == INVALID_HANDLE_VALUE) return 2;
        to_parent.put(h);
        to_child.get();  // the parent has its own handle now
        return CloseHandle(h) ? 0 : 3;
    });
    HANDLE theirs = to_parent.get();
    HANDLE mine = 0;
    SetLastError(0);
    // The opener holds one device handle, so the value 4 above it names none and has to be
    // refused.
    EXPECT_FALSE(
        mv::platform::duplicate_device_handle_from(static_cast<DWORD>(opener), theirs + 4, &mine));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Through the public call, as the wave driver does it: the opener's
    // process handle names the source.
    HANDLE opener_process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(opener));
    ASSERT_NE(opener_process, 0u);
    ASSERT_TRUE(DuplicateHandle(opener_process, theirs, GetCurrentProcess(), &mine, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    CloseHandle(opener_process);
    // The opener may close its handle only now that mine exists, or the open would end with it.
    to_child.put(1);
    EXPECT_EQ(mv::testing::wait_child(opener), 0);
    // The opener is gone; the open lives on in this process.
    EXPECT_TRUE(write_text(mine, "pulled"));
    char back[8] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(mine, back, sizeof back, &n, nullptr));
    EXPECT_EQ(std::string(back, n), "pulled");
    // The device is still taken, although the process that first opened it is gone; mine alone
    // holds it.
    EXPECT_EQ(open(kExclusive), INVALID_HANDLE_VALUE);
    CloseHandle(mine);
    HANDLE again = open(kExclusive);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}
