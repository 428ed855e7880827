// The debug log into the debug window's list, its prefixes and cut, and the
// small text routines beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_log.h"
#include "platform/testing/test_root.h"
#include "platform/ui/debug_window.h"
#include "platform/window/window.h"

namespace {

using mv::win32::debug_line;

std::vector<std::string> list_lines(HWND debug_window) {
    const HWND list = mv::ui::debug_list_box(debug_window);
    std::vector<std::string> lines;
    const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::string text(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, i, 0)), '\0');
        SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        lines.push_back(text);
    }
    return lines;
}

TEST(DebugLine, PrefixAndCut) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {" Started", "Hide Started"},
        {"!Failed", "Hide!Failed"},
        {"PvTsp lineOpen", "PvTsp lineOpen"},        // the provider's lines come as sent
        {"pvtsp: lower case", "pvtsp: lower case"},  // its prefix compared without case
        {"VuDov ring", "VuDov ring"},                // the IP provider's
        {"PvTs", "HidePvTs"},
        {"", "Hide"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_line(c.text), c.line) << c.text;

    EXPECT_EQ(debug_line(std::string(200, 'x')), "Hide" + std::string(145, 'x'));
    EXPECT_EQ(debug_line("PvTsp" + std::string(200, 'y')).size(), 149u);
    EXPECT_EQ(debug_line(std::string(145, 'z')).size(), 149u);
}

TEST(DebugLog, LinesGoToTheTopOfTheDebugWindowsList) {
    mv::testing::ScopedTestRoot root;
    const HWND window = mv::ui::create_debug_window();
    ASSERT_NE(window, 0u);
    mv::win32::debug_log(" first %d", 1);
    mv::win32::debug_log_text("PvTsp second");
    mv::win32::debug_log_line("Wave third");
    EXPECT_EQ(list_lines(window),
              (std::vector<std::string>{"Wave third", "PvTsp second", "Hide first 1"}));

    // A sink takes the lines over, and gives them back when it goes.
    std::vector<std::string> taken;
    mv::win32::set_debug_line_sink([&](const std::string& line) { taken.push_back(line); });
    mv::win32::debug_log(" fourth");
    mv::win32::set_debug_line_sink(nullptr);
    mv::win32::debug_log(" fifth");
    EXPECT_EQ(taken, (std::vector<std::string>{"Hide fourth"}));
    EXPECT_EQ(list_lines(window).front(), "Hide fifth");
    EXPECT_EQ(list_lines(window).size(), 4u);
    DestroyWindow(window);
}

TEST(DebugLog, WithoutTheWindowNothingIsLoggedAndANewWindowIsFound) {
    mv::testing::ScopedTestRoot root;
    EXPECT_FALSE(mv::win32::send_to_debug_window("Hide nobody reads this"));
    mv::win32::debug_log(" nobody reads this");  // no window: nothing happens

    HWND window = mv::ui::create_debug_window();
    mv::win32::debug_log(" one");
    DestroyWindow(window);
    mv::win32::debug_log(" lost");
    window = mv::ui::create_debug_window();
    mv::win32::debug_log(" two");
    EXPECT_EQ(list_lines(window), (std::vector<std::string>{"Hide two"}));
    DestroyWindow(window);
}

// The debug window on a thread of its own, as the hidden application runs it.
class WindowThread {
  public:
    WindowThread() {
        thread_ = std::thread([this] {
            const HWND w = mv::ui::create_debug_window();
            window_ = w;
            MSG m;
            while (w && GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        });
        while (!window_) std::this_thread::yield();
    }
    ~WindowThread() {
        PostMessage(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }

  private:
    std::atomic<HWND> window_{0};
    std::thread thread_;
};

// Lines handed to a window of another thread arrive in their order, and
// once the window found has gone the next line finds the new one.
TEST(DebugLog, ThreadsWindowGetsTheLinesInOrderAndANewOneIsFoundWhenItGoes) {
    mv::testing::ScopedTestRoot root;
    std::vector<std::string> expected;
    {
        WindowThread first;
        for (int i = 0; i < 300; ++i) {
            mv::win32::debug_log(" line %d", i);
            expected.insert(expected.begin(), "Hide line " + std::to_string(i));
        }
        // The list is read by sends that wait, which are served after the lines.
        EXPECT_EQ(list_lines(first.window()), expected);
    }
    WindowThread second;
    mv::win32::debug_log(" to the new window");
    EXPECT_EQ(list_lines(second.window()), (std::vector<std::string>{"Hide to the new window"}));
}

TEST(PrefixMatch, TheVerbBeginsTheSubjectInAnyCase) {
    struct Case {
        const char* subject;
        const char* verb;
        int result;
    };
    const Case cases[] = {
        {"terminate now", "TERMINATE", 1},
        {"TERM", "TERMINATE", 0},
        {"Terminate", "TERMINATE", 1},
        {"terminat", "TERMINATE", 0},
        {"xterminate", "TERMINATE", 0},
        {nullptr, "TERMINATE", 0},
        {"anything", "", 1},
        {"", "", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mv::win32::prefix_matches(c.subject, c.verb), c.result)
            << (c.subject ? c.subject : "(null)") << " / " << c.verb;
}

TEST(TextRoutines, CopiesAreCutAndTerminated) {
    char buffer[6];
    mv::win32::copy_text(buffer, sizeof buffer, "abcdefgh");
    EXPECT_STREQ(buffer, "abcde");
    mv::win32::copy_text(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    mv::win32::copy_text(buffer, sizeof buffer, "ab");
    EXPECT_STREQ(buffer, "ab");
    mv::win32::copy_text(nullptr, 4, "ab");  // nothing happens
    mv::win32::copy_text(buffer, 0, "zz");
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(mv::win32::text_length(nullptr), 0u);
    EXPECT_EQ(mv::win32::text_length("abc"), 3u);
}

}  // namespace
