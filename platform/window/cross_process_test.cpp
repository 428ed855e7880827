// Windows and messages between real processes of one session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/testing/port_flood.h"
#include "platform/testing/test_root.h"
#include "platform/window/message_port.h"
#include "platform/window/message_wire.h"
#include "platform/window/test_handshake.h"
#include "platform/window/window.h"

namespace {

using mv::testing::Handshake;
using mv::testing::ScopedTestRoot;
using mv::testing::start_child;
using mv::testing::wait_child;

constexpr UINT kAsk = WM_USER + 1;      // answers wParam + 1
constexpr UINT kAskBack = WM_USER + 5;  // sends kAsk to the window in wParam
constexpr UINT kSequence = WM_USER + 10;
constexpr UINT kSequenceEnd = WM_USER + 11;
constexpr UINT kHang = WM_USER + 12;  // never answers

constexpr std::size_t kBlockSize = 540;

// State of the child's window procedure; the child's exit code reports it.
int g_failures = 0;
WPARAM g_next_sequence = 0;
std::vector<std::string> g_list;
Handshake* g_child_says = nullptr;

LRESULT child_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_COPYDATA: {
            // Senders pass the receiver's own handle as wParam; it arrives untouched.
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
            if (w != h) ++g_failures;
            if (cds->dwData == 0x8000 && cds->cbData == kBlockSize) {
                const auto* b = static_cast<const std::uint8_t*>(cds->lpData);
                for (std::size_t i = 0; i < kBlockSize; ++i)
                    if (b[i] != static_cast<std::uint8_t>(i * 7)) ++g_failures;
                return 4129;
            }
            if (cds->dwData == 0x2000 && cds->cbData == 0 && cds->lpData == nullptr) return 1;
            ++g_failures;
            return 0;
        }
        case kAsk:
            return static_cast<LRESULT>(w + 1);
        case kAskBack:
            return SendMessage(static_cast<HWND>(w), kAsk, 100, 0) + 1000;
        case kSequence:
            if (w != g_next_sequence++) ++g_failures;
            return 0;
        case kSequenceEnd:
            if (w != g_next_sequence) ++g_failures;
            PostQuitMessage(0);
            return 0;
        case kHang:
            if (g_child_says) g_child_says->put(1);
            pause();
            return 0;
        case LB_INSERTSTRING: {
            auto at = static_cast<std::size_t>(w == static_cast<WPARAM>(-1) ? g_list.size() : w);
            if (at > g_list.size()) return LB_ERR;
            g_list.insert(g_list.begin() + static_cast<long>(at), reinterpret_cast<const char*>(l));
            return static_cast<LRESULT>(at);
        }
        case LB_GETTEXT: {
            if (w >= g_list.size()) return LB_ERR;
            std::strcpy(reinterpret_cast<char*>(l), g_list[w].c_str());
            return static_cast<LRESULT>(g_list[w].size());
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

HWND make_window(const char* cls, const char* title, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = cls;
    RegisterClass(&wc);
    return CreateWindowEx(0, cls, title, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

// Child body: a window of class "MvTestChild" and a message loop; the window
// handle goes to the parent; the exit code is the number of failures seen.
int run_child_window(Handshake& to_parent, const char* title = "child window") {
    HWND h = make_window("MvTestChild", title, child_proc);
    if (!h) return 90;
    to_parent.put(h);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
    return g_failures;
}

class CrossProcess : public ::testing::Test {
  protected:
    ScopedTestRoot root;
};

TEST_F(CrossProcess, CopyDataRoundTrip) {
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent); });
    HWND hwnd = to_parent.get_or(0);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(FindWindow("MvTestChild", nullptr), hwnd);

    std::vector<std::uint8_t> block(kBlockSize);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    COPYDATASTRUCT cds{0x8000, static_cast<DWORD>(block.size()), block.data()};
    EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, hwnd, reinterpret_cast<LPARAM>(&cds)), 4129);
    COPYDATASTRUCT empty{0x2000, 0, nullptr};
    EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, hwnd, reinterpret_cast<LPARAM>(&empty)), 1);

    PostMessage(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(CrossProcess, WindowsOfAnotherProcessAreKnownByHandle) {
    HWND mine = make_window("MvTestMine", "parent window", DefWindowProc);
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent, "child title"); });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(IsWindow(theirs));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(theirs, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(child));
    char buf[64];
    EXPECT_EQ(GetClassName(theirs, buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "MvTestChild");
    EXPECT_EQ(FindWindow(nullptr, "child title"), theirs);

    // Text travels both ways, cut to the receiving buffer.
    EXPECT_TRUE(SetWindowText(theirs, "renamed by parent"));
    char small[8];
    EXPECT_EQ(SendMessage(theirs, WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)), 7);
    EXPECT_STREQ(small, "renamed");
    EXPECT_EQ(GetWindowText(theirs, buf, sizeof buf), 17);
    EXPECT_STREQ(buf, "renamed by parent");

    // List-box strings carry their text both ways.
    EXPECT_EQ(SendMessage(theirs, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("second")), 0);
    EXPECT_EQ(SendMessage(theirs, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("first")), 0);
    char item[32] = {};
    EXPECT_EQ(SendMessage(theirs, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(item)), 6);
    EXPECT_STREQ(item, "second");

    PostMessage(theirs, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
    EXPECT_FALSE(IsWindow(theirs));
}

// Each process sends to the other from inside a send: the thread waiting for
// its answer serves the request that comes back meanwhile.
TEST_F(CrossProcess, MutualSendsDoNotDeadlock) {
    HWND mine = make_window("MvTestMine", "parent", [](HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == kAsk) return static_cast<LRESULT>(w + 1);
        return DefWindowProc(h, m, w, l);
    });
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent); });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    // The child asks us (100 -> 101) while we wait for it, then adds 1000.
    EXPECT_EQ(SendMessage(theirs, kAskBack, mine, 0), 1101);
    PostMessage(theirs, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(CrossProcess, PostedMessagesKeepTheirOrder) {
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent); });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    constexpr WPARAM kCount = 3000;
    for (WPARAM i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(theirs, kSequence, i, 0));
    ASSERT_TRUE(PostMessage(theirs, kSequenceEnd, kCount, 0));
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(CrossProcess, PostThreadMessageReachesAThreadOfAnotherProcess) {
    MSG m;
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);  // this thread now has a queue
    DWORD me = GetCurrentThreadId();
    pid_t child = start_child([me] {
        if (!PostThreadMessage(me, WM_USER + 20, 5, 6)) return 1;
        // A thread without a queue is refused.
        if (PostThreadMessage(static_cast<DWORD>(getppid()) + 999999, WM_USER, 0, 0)) return 2;
        return 0;
    });
    ASSERT_EQ(GetMessage(&m, 0, 0, 0), TRUE);
    EXPECT_EQ(m.hwnd, 0u);
    EXPECT_EQ(m.message, WM_USER + 20u);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(m.lParam, 6);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(CrossProcess, AKilledProcessesWindowIsGoneAndSendsFailAtOnce) {
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent); });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    EXPECT_EQ(SendMessage(theirs, kAsk, 1, 0), 2);
    kill(child, SIGKILL);
    // Wait until it has died, without reaping it: a zombie's windows are
    // gone already.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(IsWindow(theirs));
    EXPECT_EQ(FindWindow("MvTestChild", nullptr), 0u);
    DWORD_PTR r = 9;
    EXPECT_FALSE(SendMessageTimeout(theirs, kAsk, 1, 0, SMTO_NORMAL, 20000, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(r, 0u);
    EXPECT_FALSE(PostMessage(theirs, kAsk, 1, 0));
    wait_child(child);
}

TEST_F(CrossProcess, ASenderWaitingForAProcessThatDiesIsReleased) {
    Handshake to_parent, child_says;
    pid_t child = start_child([&] {
        g_child_says = &child_says;
        return run_child_window(to_parent);
    });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    std::thread killer([&] {
        std::uint32_t v;
        if (child_says.get(&v)) kill(child, SIGKILL);  // the child sits in its handler
    });
    SetLastError(0);
    EXPECT_EQ(SendMessage(theirs, kHang, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    killer.join();
    wait_child(child);
}

TEST_F(CrossProcess, SendTimeoutToABusyProcess) {
    Handshake to_parent, child_says, release;
    pid_t child = start_child([&] {
        HWND h = make_window("MvTestChild", "busy", child_proc);
        to_parent.put(h);
        std::uint32_t v;
        release.get(&v, 60000);  // not serving messages until released
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        return g_failures;
    });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    DWORD_PTR r = 9;
    EXPECT_FALSE(SendMessageTimeout(theirs, kAsk, 1, 0, SMTO_NORMAL, 100, &r));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    release.put(1);
    // The late answer to the first send is dropped; the next one is answered.
    EXPECT_EQ(SendMessage(theirs, kAsk, 41, 0), 42);
    PostMessage(theirs, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

// A peer that breaks the protocol loses its connection; the process and its
// other peers go on.
TEST_F(CrossProcess, MalformedFramesAreRefused) {
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent); });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);

    auto connect_raw = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::string path = root.path() + "/window/port/" + std::to_string(child) + ".sock";
        std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        return fd;
    };
    namespace wire = mv::platform::wire;
    // A WM_SETTEXT whose text pointer would be a bare number is answered
    // with an error, not followed.
    {
        int fd = connect_raw();
        wire::SendBody body{};
        body.id = 7;
        body.hwnd = theirs;
        body.message = WM_SETTEXT;
        body.lparam = 0x1234;
        body.marshal = 0;
        wire::FrameHeader h{wire::kFrameMagic, 1, 0, sizeof body, 0};
        ASSERT_EQ(write(fd, &h, sizeof h), static_cast<ssize_t>(sizeof h));
        ASSERT_EQ(write(fd, &body, sizeof body), static_cast<ssize_t>(sizeof body));
        wire::FrameHeader rh{};
        wire::ReplyBody rb{};
        ASSERT_EQ(read(fd, &rh, sizeof rh), static_cast<ssize_t>(sizeof rh));
        ASSERT_EQ(read(fd, &rb, sizeof rb), static_cast<ssize_t>(sizeof rb));
        EXPECT_EQ(rb.id, 7u);
        EXPECT_EQ(rb.error, ERROR_INVALID_PARAMETER);
        close(fd);
    }
    // A frame that claims more than a frame may carry ends the connection.
    {
        int fd = connect_raw();
        wire::FrameHeader h{wire::kFrameMagic, 1, 0, 0x7FFFFFFF, 0};
        ASSERT_EQ(write(fd, &h, sizeof h), static_cast<ssize_t>(sizeof h));
        char c;
        EXPECT_EQ(read(fd, &c, 1), 0);
        close(fd);
    }
    EXPECT_EQ(SendMessage(theirs, kAsk, 1, 0), 2);
    PostMessage(theirs, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

// Stalled connections that announce the largest payload cost the port no
// more than its bounds, the port keeps serving a real client meanwhile, and
// each stalled connection is dropped once its frame is overdue.
TEST_F(CrossProcess, AFloodOfStalledConnectionsStaysWithinTheBounds) {
    mv::platform::win::set_frame_deadline_for_tests(2000);
    Handshake to_parent;
    pid_t child = start_child([&] { return run_child_window(to_parent); });
    HWND theirs = to_parent.get_or(0);
    ASSERT_NE(theirs, 0u);
    // A child left by a failed assertion does not outlive the test.
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() {
            if (pid > 0) wait_child(pid, 0);
        }
    } guard{child};
    const long threads_before = mv::testing::process_status(child, "Threads");
    const long rss_before = mv::testing::process_status(child, "VmRSS");

    std::vector<int> flood = mv::testing::open_stalled_frames(child, theirs, 300);
    ASSERT_EQ(flood.size(), 300u);

    // A real client in another process is served while the flood stands.
    pid_t client = start_child([&] {
        std::vector<std::uint8_t> block(kBlockSize);
        for (std::size_t i = 0; i < kBlockSize; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
        COPYDATASTRUCT cds{0x8000, kBlockSize, block.data()};
        return SendMessage(theirs, WM_COPYDATA, theirs, reinterpret_cast<LPARAM>(&cds)) == 4129 ? 0
                                                                                                : 1;
    });
    EXPECT_EQ(wait_child(client), 0);

    // Every connection of the flood ends (refused at once, or dropped when
    // its frame is overdue); the port's threads and memory stay bounded.
    long threads_peak = 0, rss_peak = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int ended = 0;
    while ((ended = mv::testing::count_ended(flood)) < 300 &&
           std::chrono::steady_clock::now() < deadline) {
        threads_peak = std::max(threads_peak, mv::testing::process_status(child, "Threads"));
        rss_peak = std::max(rss_peak, mv::testing::process_status(child, "VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int fd : flood) close(fd);
    EXPECT_EQ(ended, 300) << "connections of the flood still open";
    EXPECT_LE(threads_peak - threads_before, 8 + 2) << "threads before: " << threads_before;
    EXPECT_LT(rss_peak - rss_before, 64 * 1024) << "kB; before: " << rss_before;

    EXPECT_EQ(SendMessage(theirs, kAsk, 1, 0), 2);
    PostMessage(theirs, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
    guard.pid = 0;
    mv::platform::win::set_frame_deadline_for_tests(10000);
}

}  // namespace
