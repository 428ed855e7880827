// The wizard end to end on the simulated USB adapter, as a new user runs it:
// installed, PvHide32 running with the adapter plugged, Vetwiz started, the
// Handset test chosen, and each instruction followed with the adapter's
// own controls (lift the handset, press the twelve keys, flash).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "sim/usb/testing/usb_session.h"
#include "tester/testing/wizard_window.h"
#include "tester/wizard_dialog.h"

namespace mv::vetwiz {
namespace {

namespace automation = mv::ui::automation;
constexpr UINT kGuardMs = 20000;

// The installed program and the plugged adapter are set up anew for each test, and TearDown ends a
// wizard that a failed assertion left running.
class VetwizOnUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto install = mv::testing::run_program("mvctl", {"install"});
        ASSERT_EQ(install.exit_code, 0) << install.out;
        std::string why;
        ASSERT_TRUE(session_.start(&why)) << why;
    }
    void TearDown() override {
        // A positive program_ means the child has not been waited for yet. The test puts it back
        // to -1 once it has, so a pid the system may have reused is not killed here.
        if (program_ > 0) {
            kill(program_, SIGKILL);
            mv::testing::wait_child(program_, 5000);
        }
    }
    automation::ControlState control(int item) { return wizard_.control(item); }
    std::string code() { return wizard_.code(); }
    // Reads the stage code afresh at each poll and accepts whichever listed code comes first,
    // because some steps of the test have two valid successors.
    bool wait_code(const std::vector<std::string>& any) {
        return automation::wait_for(
            [&] { return std::find(any.begin(), any.end(), code()) != any.end(); }, kGuardMs);
    }
    bool logged(const std::string& line) {
        const auto items = control(id::kLog).items;
        return std::find(items.begin(), items.end(), line) != items.end();
    }
    std::string log_text() {
        std::string all;
        mv::platform::read_file(mv::hidden::hide_log_path(), all);
        for (const auto& l : control(id::kLog).items) all += l + "\n";
        return all;
    }
    bool click(int item) { return wizard_.click(item); }

    // Declared before session_, so it is destroyed after it and the session still has its test
    // root while it shuts down.
    mv::testing::ScopedTestRoot root_;
    mv::sim::usb::testing::UsbSession session_;
    pid_t program_ = -1;
    testing::WizardWindow wizard_;
};

TEST_F(VetwizOnUsb, HandsetHookKeysAndFlash) {
    program_ = mv::testing::spawn_program("Vetwiz", {});
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(wizard_.wait(kGuardMs));
    ASSERT_TRUE(click(id::kHandset));
    ASSERT_TRUE(click(id::kGo));
    ASSERT_TRUE(wait_code({"Off-Hook0"})) << control(id::kInstruction).text << "\n" << log_text();
    // Fails only when headset 2 is logged without headset 1; a log with both lines, or with
    // neither, passes.
    EXPECT_TRUE(logged("Headset no. 1 in") || !logged("Headset no. 2 in")) << log_text();
    auto& device = session_.device();
    ASSERT_TRUE(device.off_hook());
    ASSERT_TRUE(wait_code({"Dial:0123456789*#,;"})) << log_text();
    for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"})
        ASSERT_TRUE(device.key(key)) << key;
    ASSERT_TRUE(wait_code({"Dial:!", "STARTREC"})) << log_text();
    EXPECT_TRUE(logged("***** OK: All DTMF keys detected"));
    // If the code has already moved on to STARTREC there is no flash to make, and the test goes
    // straight to closing.
    if (code() == "Dial:!") {
        ASSERT_TRUE(device.flash());
        ASSERT_TRUE(wait_code({"STARTREC", "On-Hook"})) << log_text();
        EXPECT_TRUE(logged("***** OK: Hook-Flash detected"));
    }
    ASSERT_TRUE(click(id::kClose));
    // Close has to end the process by itself, with exit code 0, within the guard time.
    EXPECT_EQ(mv::testing::wait_child(program_, kGuardMs), 0);
    program_ = -1;
}

}  // namespace
}  // namespace mv::vetwiz
