// mvctl events, run as a user runs it, attached as a client to the records
// of a PvHide32 running in the session.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/hidden_channel.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/window/window.h"

namespace {

constexpr int kGuardMs = 10000;

// A program of the build, started without a shell; its standard output
// comes through a pipe when asked for.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string pending;

    bool start(const std::string& name, std::vector<std::string> args, bool capture) {
        pid = mv::testing::spawn_program(name, args, capture ? &out : nullptr);
        return pid >= 0;
    }
    // The next line of output, or "" when none came within the guard.
    std::string line() {
        const DWORD begun = GetTickCount();
        for (;;) {
            const std::size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string l = pending.substr(0, end);
                pending.erase(0, end + 1);
                return l;
            }
            const int left = kGuardMs - static_cast<int>(GetTickCount() - begun);
            pollfd p{out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return {};
            char buffer[512];
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int wait() {
        const int rc = mv::testing::wait_child(pid, kGuardMs);
        pid = -1;
        return rc;
    }
    ~Child() {
        if (out >= 0) close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            mv::testing::wait_child(pid, 5000);
        }
    }
};

HWND wait_for_hidden_window() {
    const DWORD begun = GetTickCount();
    HWND w = 0;
    while (!(w = FindWindow(mv::hidden_channel::kWindowClass, nullptr)) &&
           GetTickCount() - begun < static_cast<DWORD>(kGuardMs))
        Sleep(5);
    return w;
}

// The hidden application has shown its tray icon and named the model in its
// tip, which it does after applying the audio settings (and telling its
// clients of them).
bool wait_for_tray(HWND window) {
    return mv::ui::automation::wait_for(
        [&] {
            for (const auto& icon : mv::ui::automation::tray_icons())
                if (icon.hwnd == window && icon.tip != "Mervanto") return true;
            return false;
        },
        static_cast<UINT>(kGuardMs));
}

// A device event as the wave driver hands it to the hidden window.
void post_device_event(HWND window, DWORD code, DWORD parameter) {
    ASSERT_TRUE(PostMessage(window, mv::hidden_channel::kMessageCode, code,
                            static_cast<LPARAM>(parameter)));
}

TEST(MvctlEvents, PrintsTheEventsThatTheHiddenApplicationWrites) {
    mv::testing::ScopedTestRoot root;
    Child hidden;
    ASSERT_TRUE(hidden.start("PvHide32", {}, false));
    const HWND window = wait_for_hidden_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_for_tray(window));

    for (const char* channel : {"pstn", "ip"}) {
        Child tool;
        ASSERT_TRUE(tool.start("mvctl", {"events", channel, "--count", "2"}, true));
        const std::string record =
            std::string(channel) == "pstn" ? "PvHideEventsSharedMemory" : "PvIPEventsSharedMemory";
        EXPECT_EQ(tool.line(), "attached to " + record + " as client 0 (server ready)");
        // Each event once the one before it is printed.
        post_device_event(window, 120, 5);
        const std::string first = tool.line();
        EXPECT_EQ(first.rfind("event 120 parameter 0x00000005 value 0 sequence ", 0), 0u) << first;
        post_device_event(window, 121, 0);
        const std::string second = tool.line();
        EXPECT_EQ(second.rfind("event 121 parameter 0x00000000 value 0 sequence ", 0), 0u)
            << second;
        EXPECT_EQ(tool.wait(), 0);
    }

    // Attached while the hidden application stops and starts again. Once its
    // tray icon is shown it applies the audio settings, which tells the
    // clients the volume and the gain.
    Child tool;
    ASSERT_TRUE(tool.start("mvctl", {"events", "pstn", "--count", "3"}, true));
    EXPECT_EQ(tool.line(), "attached to PvHideEventsSharedMemory as client 0 (server ready)");
    PostMessage(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(hidden.wait(), 0);
    EXPECT_EQ(tool.line(), "server stopped");
    Child again;
    ASSERT_TRUE(again.start("PvHide32", {}, false));
    const HWND window2 = wait_for_hidden_window();
    ASSERT_NE(window2, 0u);
    EXPECT_EQ(tool.line(), "server started");
    EXPECT_EQ(tool.line().rfind("event 4113 parameter 0x00008000 ", 0), 0u);
    EXPECT_EQ(tool.line().rfind("event 4114 parameter 0x00008000 ", 0), 0u);
    post_device_event(window2, 126, 0);
    EXPECT_EQ(tool.line().rfind("event 126 parameter 0x00000000 value 0 sequence ", 0), 0u);
    EXPECT_EQ(tool.wait(), 0);
    PostMessage(window2, WM_CLOSE, 0, 0);
    EXPECT_EQ(again.wait(), 0);
}

TEST(MvctlEvents, BadArgumentsAndTimeOut) {
    mv::testing::ScopedTestRoot root;
    for (std::vector<std::string> args : {std::vector<std::string>{"events"},
                                          {"events", "isdn"},
                                          {"events", "pstn", "--count"},
                                          {"events", "pstn", "--count", "x"},
                                          {"events", "pstn", "--other", "1"}}) {
        Child tool;
        ASSERT_TRUE(tool.start("mvctl", args, true));
        EXPECT_EQ(tool.wait(), 2) << args.size();
    }
    // No hidden application: the tool still attaches and waits; its time-out
    // ends it with 1.
    Child tool;
    ASSERT_TRUE(tool.start("mvctl", {"events", "ip", "--timeout", "50"}, true));
    EXPECT_EQ(tool.line(), "attached to PvIPEventsSharedMemory as client 0 (server not ready)");
    EXPECT_EQ(tool.wait(), 1);
}

}  // namespace
