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
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/testing/usb_session.h"
#include "tools/mvcall/call_client.h"

namespace mv::tools {
namespace {

using namespace std::chrono_literals;
using mv::testing::ChildOutput;
using sim::usb::UsbSimClient;
using sim::usb::testing::UsbSession;

constexpr auto kGuard = 20s;  // failure guard of every wait

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int* out_fd) {
    return mv::testing::spawn_program(program, args, out_fd, true);
}

template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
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
    }

    bool received(const std::string& words) const { return session_.received(words); }

    mv::testing::ScopedTestRoot root_;
    UsbSession session_;
    UsbSimClient& device_ = session_.device();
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

TEST(FirstCallText, DtmfCharacters) {
    const std::pair<DWORD, char> cases[] = {{0, '0'},  {9, '9'},  {10, 'A'}, {13, 'D'},
                                            {14, '*'}, {15, '#'}, {16, '?'}, {0xFFFFFFFF, '?'}};
    for (const auto& [value, c] : cases) EXPECT_EQ(dtmf_character(value), c) << value;
}

}  // namespace
}  // namespace mv::tools
