// The wizard program as a user drives it: Vetwiz with the phone control in
// its process, the tests' stand-in for the hidden application behind it,
// the dialog clicked through the automation interface.
#include <gtest/gtest.h>
#include <signal.h>

#include "phonectrl/testing/control_fixture.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "tester/wizard_dialog.h"

namespace mv::vetwiz {
namespace {

namespace automation = mv::ui::automation;
using mv::phonectrl::testing::ControlFixture;

constexpr UINT kGuardMs = 20000;

// Runs the wizard as a child process, so a test sees it only from outside: the dialog's text
// through the automation interface, and its requests through the fixture's blocks().
class VetwizProgram : public ControlFixture {
  protected:
    // A test that ends without resetting program_ leaves its child to be killed here, before the
    // fixture's own teardown. The check for a positive pid matters: kill() with -1 would signal
    // every process the user may signal.
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGKILL);
            mv::testing::wait_child(program_, 5000);
        }
        ControlFixture::TearDown();
    }
    // Returns a value, so it can't use ASSERT_GT; callers must check the window for 0 themselves.
    HWND start() {
        program_ = mv::testing::spawn_program("Vetwiz", {});
        EXPECT_GT(program_, 0);
        return automation::wait_window("Mervanto Test Wizard (Ver. 1.08.82)", kGuardMs);
    }
    // "?" stands for an unreadable dialog or an absent control, which keeps both apart from a
    // control whose text is empty.
    std::string text(HWND dialog, int item) {
        automation::WindowState state;
        if (!automation::describe(dialog, &state)) return "?";
        for (const auto& c : state.controls)
            if (c.id == item) return c.text;
        return "?";
    }
    bool wait_text(HWND dialog, int item, const std::string& want) {
        return automation::wait_for([&] { return text(dialog, item) == want; }, kGuardMs);
    }
    bool click(HWND dialog, int item) {
        return automation::click(automation::find_control(dialog, item));
    }
    bool told(DWORD command) {
        for (const auto& b : blocks())
            if (b.request_class == 0x8003 && b.command == command) return true;
        return false;
    }
    bool opened() {
        for (const auto& b : blocks())
            if (b.request_class == 0x8004) return true;
        return false;
    }
    pid_t program_ = -1;
};

TEST_F(VetwizProgram, HandsetTestStartsAtOffHookAndCloseEndsTheProgram) {
    // Each answer pairs a number with the value given back; 4103=0 lets the test begin, where
    // 4103=1 in the next test ends in the "in use" error.
    start_hub({"--answer", "33=67129373", "--answer", "1=0", "--answer", "17=3", "--answer", "8=4",
               "--answer", "24=16", "--answer", "4103=0"});
    const HWND dialog = start();
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(text(dialog, id::kInstruction), "Select the items to test above, and click \"Go !\"");
    ASSERT_TRUE(click(dialog, id::kHandset));
    ASSERT_TRUE(click(dialog, id::kGo));
    // opened() and told() look just once, so the stage must be reached before they are asked.
    ASSERT_TRUE(wait_text(dialog, id::kStageCode, "Off-Hook0")) << text(dialog, id::kInstruction);
    EXPECT_EQ(text(dialog, id::kGo), "&Skip >");
    EXPECT_TRUE(opened());
    EXPECT_TRUE(told(10));
    ASSERT_TRUE(click(dialog, id::kClose));
    EXPECT_EQ(mv::testing::wait_child(program_, kGuardMs), 0);
    // The child has been waited for and its pid may be reused, so TearDown must not kill it.
    program_ = -1;
}

TEST_F(VetwizProgram, AnotherClientHasTheDevice) {
    start_hub({"--answer", "4103=1"});
    const HWND dialog = start();
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(click(dialog, id::kLine));
    ASSERT_TRUE(click(dialog, id::kGo));
    ASSERT_TRUE(wait_text(dialog, id::kInstruction, "ERROR - Mervanto device is in use !"));
    EXPECT_EQ(text(dialog, id::kStageGroup), "Error:");
    EXPECT_FALSE(opened());
}

}  // namespace
}  // namespace mv::vetwiz
