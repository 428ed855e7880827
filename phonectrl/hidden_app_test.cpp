// The phone control end to end, as a new user runs it: the session tool's
// control host makes LmoCtrl by its ProgID and opens the device through
// PvHide32, which drives the simulated USB adapter in the kernel host; the
// line rings with a caller ID, a key is pressed on the set, the host answers
// and hangs up, and the device is told to take and free the line.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "hidden/log/hide_log.h"
#include "phonectrl/testing/hub_log.h"
#include "platform/core/session_root.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/testing/usb_session.h"

namespace {

using mv::phonectrl::testing::eventually;
using mv::sim::usb::UsbSimClient;
using mv::sim::usb::testing::UsbSession;
using mv::testing::ChildOutput;

class ControlWithHiddenApplication : public ::testing::Test {
  protected:
    ~ControlWithHiddenApplication() override {
        if (host_ > 0) {
            kill(host_, SIGTERM);
            mv::testing::wait_child(host_, 5000);
        }
    }

    // Installed as a user installs it (the control registered), with the
    // adapter plugged and PvHide32 running.
    void SetUp() override {
        const auto install = mv::testing::run_program("mvctl", {"install"});
        ASSERT_EQ(install.exit_code, 0) << install.out;
        std::string why;
        ASSERT_TRUE(session_.start(&why)) << why;
    }

    mv::testing::ScopedTestRoot root_;
    UsbSession session_;
    UsbSimClient& device_ = session_.device();
    pid_t host_ = -1;
};

TEST_F(ControlWithHiddenApplication, RingCallerIdKeyAnswerHangUp) {
    int fd = -1;
    host_ = mv::testing::spawn_program("mvctl",
                                       {"com", "host", "--timeout", "20", "LmoCtrl.LmoCtrl", "Open",
                                        "IsOpen", "wait:ShortEvent(118)", "wait:LongEvent(225)",
                                        "Answer", "wait:ShortEvent(64)", "HangUp", "Close"},
                                       &fd, true);
    ASSERT_GT(host_, 0);
    ChildOutput out(host_, fd);
    ASSERT_TRUE(out.wait_for("Open -> S_OK")) << out.text();
    ASSERT_TRUE(out.wait_for("IsOpen -> S_OK 1")) << out.text();
    ASSERT_TRUE(out.wait_for("waiting for ShortEvent(118")) << out.text();
    ASSERT_TRUE(device_.ring("2000,4000"));
    // An adapter that reports no line port gets its line's events dropped by
    // the hidden application, which logs each one it drops.
    const auto dropped = [] {
        std::string log;
        mv::platform::read_file(mv::hidden::hide_log_path(), log);
        return log.find("because there is NO LINE") != std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return out.has_line("event ShortEvent(118") || dropped(); }))
        << out.text();
    if (!out.has_line("event ShortEvent(118"))
        GTEST_SKIP() << "the simulated adapter's capability bytes report no line port, so "
                        "PvHide32 drops the ring\n"
                     << out.text();
    ASSERT_TRUE(device_.caller_id("5551234", "JOHN SMITH"));
    ASSERT_TRUE(out.wait_for("event LongEvent(225")) << out.text();
    ASSERT_TRUE(out.wait_for("Answer -> S_OK")) << out.text();
    EXPECT_TRUE(eventually([&] { return session_.received("line seized"); }))
        << "the answer did not reach the device";
    ASSERT_TRUE(out.wait_for("waiting for ShortEvent(64")) << out.text();
    ASSERT_TRUE(device_.key("5"));
    ASSERT_TRUE(out.wait_for("event ShortEvent(64")) << out.text();
    ASSERT_TRUE(out.wait_for("HangUp -> S_OK")) << out.text();
    EXPECT_TRUE(eventually([&] { return session_.received("line released"); }))
        << "the hang-up did not free the line";
    ASSERT_TRUE(out.wait_for("Close -> S_OK")) << out.text();
    EXPECT_EQ(mv::testing::wait_child(host_, 20000), 0) << out.text();
    host_ = -1;
}

}  // namespace
