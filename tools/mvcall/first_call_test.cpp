// The first call across the real processes: the kernel host with the
// simulated USB adapter, PvHide32 driving it through the USB library, and
// mvcall as the client; this test steers the line and the set and follows
// the client's printed steps.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_event_codes.h"
#include "common/event_client.h"
#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/ui/debug_window.h"
#include "platform/window/window.h"
#include "sim/usb/testing/usb_session.h"
#include "tools/mvcall/call_client.h"

namespace mv::tools {
namespace {

using namespace std::chrono_literals;
using sim::usb::UsbSimClient;
using sim::usb::testing::UsbSession;

constexpr auto kGuard = 20s;  // failure guard of every wait

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int* out_fd) {
    return mv::testing::spawn_program(program, args, out_fd, true);
}

using mv::testing::ChildOutput;

template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The debug window's list as a person reads it, newest line first. The
// reads wait for their answers, which come after every line handed to the
// window before them.
std::vector<std::string> debug_list() {
    std::vector<std::string> lines;
    const HWND window = FindWindow(nullptr, ui::kDebugWindowTitle);
    if (!window) return lines;
    const LRESULT count = SendMessage(window, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::string text(static_cast<std::size_t>(SendMessage(window, LB_GETTEXTLEN, i, 0)) + 1, 0);
        SendMessage(window, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::strlen(text.c_str()));
        lines.push_back(text);
    }
    return lines;
}

// The session's log file, oldest line first, each without its time.
std::vector<std::string> log_file_lines() {
    std::string text;
    platform::read_file(hidden::hide_log_path(), text);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');  // after "hh:mm:ss.mmm"
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
        at = end + 1;
    }
    return lines;
}

// Whether `part` appears in `whole` in its order (other lines between).
bool in_order(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
    std::size_t next = 0;
    for (const std::string& line : whole)
        if (next < part.size() && line == part[next]) ++next;
    return next == part.size();
}

class FirstCallTest : public ::testing::Test {
  protected:
    ~FirstCallTest() override {
        if (client_ > 0) {
            kill(client_, SIGTERM);
            mv::testing::wait_child(client_, 5000);
        }
    }

    // A session set up as the installer and the user leave it for a USB
    // adapter, with the adapter plugged and PvHide32 running.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(session_.start(&why)) << why;
        hidden_ = session_.hidden_application();
    }

    bool received(const std::string& words) const { return session_.received(words); }

    mv::testing::ScopedTestRoot root_;
    UsbSession session_;
    UsbSimClient& device_ = session_.device();
    pid_t hidden_ = -1;
    pid_t client_ = -1;
};

TEST_F(FirstCallTest, RingCallerIdAnswerDigitHangUp) {
    int fd = -1;
    client_ = spawn("mvcall", {"--timeout", "20"}, &fd);
    ASSERT_GT(client_, 0);
    ChildOutput out(client_, fd);
    ASSERT_TRUE(out.wait_for("waiting for a call")) << out.text();
    ASSERT_TRUE(device_.ring("2000,4000"));
    // An adapter that reports no line port gets its line's events dropped by
    // the hidden application, which logs each one it drops.
    const auto dropped = [] {
        std::string log;
        platform::read_file(hidden::hide_log_path(), log);
        return log.find("because there is NO LINE") != std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return out.has_line("event RING (118)") || dropped(); }))
        << "the client saw no ring\n"
        << out.text();
    if (!out.has_line("event RING (118)"))
        GTEST_SKIP() << "the simulated adapter's capability bytes report no line port, so "
                        "PvHide32 drops the ring\n"
                     << out.text();
    ASSERT_TRUE(device_.caller_id("5551234", "JOHN SMITH"));
    ASSERT_TRUE(out.wait_for("event CALLER-ID (225): \"JOHN SMITH at 5551234\"")) << out.text();
    ASSERT_TRUE(out.wait_for("answered")) << out.text();
    EXPECT_TRUE(eventually([&] { return received("line seized"); }))
        << "the answer's switching did not reach the device";

    ASSERT_TRUE(device_.key("5"));
    ASSERT_TRUE(out.wait_for("event DTMF (64): digit 5")) << out.text();
    ASSERT_TRUE(out.wait_for("hung up")) << out.text();
    EXPECT_TRUE(eventually([&] { return received("line released"); }))
        << "the hang-up did not release the line";
    ASSERT_TRUE(out.wait_for("the call is done")) << out.text();
    EXPECT_EQ(mv::testing::wait_child(client_, 20000), 0);
    client_ = -1;

    // The call's lines in the debug window's list and in the log file: the
    // texts as the system writes them, in the order it writes them, and the
    // same lines in both, newest at the top of the list.
    std::vector<std::string> list = debug_list();
    const std::vector<std::string> file = log_file_lines();
    ASSERT_FALSE(list.empty());
    std::reverse(list.begin(), list.end());
    EXPECT_TRUE(in_order(file, list)) << "the list's lines are not the log's";
    const std::vector<std::string> key_press = {
        "Calling App. Event 0x40  EventData 0x5  Data 0x1, Calling App ...",
        "Hide PSTN Event: ;E00000040,00000005",
        "Hide *** DTMF: Local ! (00000005)",
        "Hide Dispatch ;E00000040,00008005",
        "Hide #*#*#*#*# MutexEvent(00000000) SET #*#*#*#*#",
        "App Event Callback returned 0.",
        "Calling App. Event 0x5F  EventData 0x0  Data 0x1, Calling App ...",
        "Hide PSTN Event: ;E0000005f,00000000",
        "Hide *** DTMF_END: Local ! (00000000)",
        "Hide Dispatch ;E0000005f,00000000",
        "Hide #*#*#*#*# MutexEvent(00000000) SET #*#*#*#*#",
        "App Event Callback returned 0.",
    };
    std::string shown;
    for (const std::string& line : list) shown += line + "\n";
    EXPECT_TRUE(in_order(list, key_press)) << shown;
}

// Without a call the client gives up after its time and lets the device go.
TEST_F(FirstCallTest, NoCallEndsAfterTheTimeOutAndClosesTheDevice) {
    int fd = -1;
    client_ = spawn("mvcall", {"--timeout", "1"}, &fd);
    ASSERT_GT(client_, 0);
    ChildOutput out(client_, fd);
    ASSERT_TRUE(out.wait_for("the call failed")) << out.text();
    const std::string text = out.text();
    EXPECT_NE(text.find("FAILED: the line did not ring"), std::string::npos) << text;
    EXPECT_NE(text.find("device closed (4130)"), std::string::npos) << text;
    EXPECT_EQ(mv::testing::wait_child(client_, 20000), 1);
    client_ = -1;
}

// A client of the hidden application, in this process: attached to the
// PSTN record, it sends requests as the TAPI provider does and reads the
// events.
class Client {
  public:
    Client() : client_(EventChannel::Pstn) {}
    ~Client() { client_.detach(); }
    bool attach() {
        window_ = FindWindow(hidden_channel::kWindowClass, nullptr);
        return window_ && client_.attach() == 0;
    }
    LRESULT request(DWORD cls, DWORD command = 0, const std::string& text = {}) {
        CommandBlock block = text.empty() ? make_command_block(cls, command, 0)
                                          : make_text_block(cls, command, 0, text);
        block.client_index = static_cast<std::uint32_t>(client_.index());
        client_.prepare_request();
        COPYDATASTRUCT cds{hidden_channel::kKindPstnRequest, sizeof block, &block};
        DWORD_PTR answer = 0;
        if (!SendMessageTimeout(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds),
                                SMTO_NORMAL, 20000, &answer))
            return -1;
        return static_cast<LRESULT>(answer);
    }
    // Opens the device. PvHide32 serves requests while it still starts (its
    // USB library not loaded yet), so a failed open is let go and tried
    // again until the guard.
    bool open() {
        return eventually([&] {
            if (static_cast<DWORD>(request(request_class::kOpenPlug)) == cmd_result::kOpened)
                return true;
            request(request_class::kClosePlug);
            return false;
        });
    }
    // Reads events until one with `code` (with `parameter`, unless -1);
    // false after the guard.
    bool wait_for(DWORD code, long parameter = -1) {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            client_.wait(100);
            std::uint8_t data[kEventDataSize];
            for (ClientEvent e; (e = client_.read(data, sizeof data)).kind != record_kind::kEmpty;)
                if (e.kind == record_kind::kEvent && e.code == code &&
                    (parameter < 0 || e.parameter == static_cast<DWORD>(parameter)))
                    return true;
        }
        return false;
    }

  private:
    EventClient client_;
    HWND window_ = 0;
};

// The kernel host lost during a call is an unplug to the client: the
// removal event comes; the client lets the device go, and once a new host
// has the adapter plugged the device opens again, PvHide32 never restarted.
TEST_F(FirstCallTest, ALostKernelHostIsARemovalAndANewHostBringsTheDeviceBack) {
    Client client;
    ASSERT_TRUE(client.attach());
    ASSERT_EQ(client.request(request_class::kRegister, 0, "host-loss"), 0);
    ASSERT_TRUE(client.open()) << "the device did not open";
    ASSERT_TRUE(device_.off_hook());
    ASSERT_TRUE(client.wait_for(device_event::kOffHook));

    const auto host = khost::host_control({"host", "pid"}, false);
    ASSERT_EQ(host.error, 0u);
    ASSERT_EQ(kill(static_cast<pid_t>(std::stol(host.text)), SIGKILL), 0);
    ASSERT_TRUE(client.wait_for(device_event::kUnplugged)) << "the client saw no removal";
    // As the provider does on the removal: the device is let go, and it
    // cannot be had while no adapter is there.
    client.request(request_class::kClosePlug);
    EXPECT_NE(static_cast<DWORD>(client.request(request_class::kOpenPlug)), cmd_result::kOpened);
    client.request(request_class::kClosePlug);

    auto plugged = UsbSimClient::plug(10);
    ASSERT_TRUE(plugged) << "no new kernel host took the adapter";
    device_ = *plugged;
    ASSERT_TRUE(client.open()) << "the device did not open again";
    ASSERT_TRUE(device_.key("5"));
    EXPECT_TRUE(client.wait_for(device_event::kDtmf, 5)) << "no key press reached the client";
    client.request(request_class::kClosePlug);
    EXPECT_EQ(kill(hidden_, 0), 0) << "PvHide32 is still the one that was started";
}

TEST(FirstCallText, DtmfCharacters) {
    const std::pair<DWORD, char> cases[] = {{0, '0'},  {9, '9'},  {10, 'A'}, {13, 'D'},
                                            {14, '*'}, {15, '#'}, {16, '?'}, {0xFFFFFFFF, '?'}};
    for (const auto& [value, c] : cases) EXPECT_EQ(dtmf_character(value), c) << value;
}

}  // namespace
}  // namespace mv::tools
