// The component dialog as a user sees it: which boxes it offers, the checks
// before a removal, the confirmation, and the restart on Windows 98.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "common/os_class.h"
#include "install/uninst/testing/uninst_test_support.h"
#include "platform/session/session.h"
#include "platform/sysinfo/os_version.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "platform/window/window.h"

namespace {

using namespace mv::uninst::testing;
using mv::platform::OsClass;
namespace automation = mv::ui::automation;

// The fixture finds the dialog by this title, so it has to equal the one in the component
// template.
constexpr const char* kCaption = "Mervanto Uninstall:";
// These ids repeat the numbers of dialog_templates.h as literals, for example 1005 for kCoreBox
// there. A control renumbered there has to be renumbered here too.
constexpr int kCore = 1005, kQuindrel = 1001, kTapi = 1002, kIpTapi = 1003, kVostrel = 1004;
constexpr int kSelectAll = 1006, kSelectNone = 1007, kPnpOnly = 1012;

// Runs the real uninstaller as a child process inside its own test root and works its dialog from
// outside. A positive uninstaller_ means a child that has not been waited for yet.
class ComponentDialogTest : public ::testing::Test {
  protected:
    // A test that stops at a failed ASSERT leaves its child running, so it is killed and reaped
    // here. This happens before root_ is destroyed, because members go only after TearDown.
    void TearDown() override {
        if (uninstaller_ > 0) {
            kill(uninstaller_, SIGKILL);
            mv::testing::wait_child(uninstaller_, 5000);
        }
    }
    // Call this before open_dialog, so that the child starts with the chosen system already in
    // place.
    void set_os(OsClass os) {
        mv::platform::set_session_os(os);
        mv::win32::forget_os_class();
    }
    // The spawn is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value. Callers therefore assert on the returned handle before using it.
    HWND open_dialog() {
        uninstaller_ = mv::testing::spawn_program("PvUninst", {});
        EXPECT_GT(uninstaller_, 0);
        return automation::wait_window(kCaption, kGuardMs);
    }
    // Resets the pid once the child is reaped. Otherwise TearDown would signal a number that may
    // by then belong to another process.
    int ended() {
        const int code = mv::testing::wait_child(uninstaller_, kGuardMs);
        uninstaller_ = -1;
        return code;
    }

    mv::testing::ScopedTestRoot root_;
    pid_t uninstaller_ = -1;
};

TEST_F(ComponentDialogTest, WithNothingInstalledThereIsNothingToUninstall) {
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(control_state(dialog, IDOK).enabled);
    EXPECT_FALSE(control_state(dialog, kCore).ticked);
    // With no files put into the root, the optional components are both greyed and cleared.
    for (int id : {kQuindrel, kTapi, kIpTapi, kVostrel}) {
        const BoxState s = control_state(dialog, id);
        EXPECT_FALSE(s.enabled) << id;
        EXPECT_FALSE(s.ticked) << id;
    }
    // The button exists in the template but starts hidden, hence found without being visible.
    const BoxState pnp = control_state(dialog, kPnpOnly);
    EXPECT_TRUE(pnp.found);
    EXPECT_FALSE(pnp.visible);
    EXPECT_FALSE(pnp.enabled);
    click(dialog, IDCANCEL);
    EXPECT_EQ(ended(), 0);
}

TEST_F(ComponentDialogTest, TheCoreCannotBeClearedAndNeedsAdministratorRights) {
    put(system_file("PvHide32.exe"));
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, 0u);
    BoxState core = control_state(dialog, kCore);
    EXPECT_TRUE(core.ticked);
    EXPECT_TRUE(core.enabled);  // nothing else is there to go with it
    // The box would toggle by itself on a click, so a tick that survives shows that the dialog
    // puts it back.
    click(dialog, kCore);
    EXPECT_TRUE(control_state(dialog, kCore).ticked);
    click(dialog, kSelectNone);
    EXPECT_TRUE(control_state(dialog, kCore).ticked);
    EXPECT_TRUE(control_state(dialog, IDOK).enabled);

    // The rights are withdrawn while the dialog is already open, so the refusal proves that they
    // are looked at when Uninstall is clicked, not only at the start.
    mv::platform::set_session_administrator(false);
    click(dialog, IDOK);
    answer("Sorry - you need 'Administrator' privileges to uninstall.", IDOK);
    EXPECT_TRUE(exists(system_file("PvHide32.exe")));
    EXPECT_TRUE(IsWindow(dialog));
    click(dialog, IDCANCEL);
    EXPECT_EQ(ended(), 0);
}

TEST_F(ComponentDialogTest, APartialSelectionNamesOnlyWhatGoesAndTheCoreStays) {
    // The TAPI driver is represented by PvTsp32.tsp and pvwiz32.exe, and the IP driver by
    // PvTspIp.tsp. The checks at the end rely on this split: the first two go, and the others
    // stay.
    put(system_file("PvHide32.exe"));
    put(system_file("PvTsp32.tsp"));
    put(system_file("pvwiz32.exe"));
    put(system_file("PvTspIp.tsp"));
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, 0u);
    BoxState core = control_state(dialog, kCore);
    EXPECT_TRUE(core.ticked);
    EXPECT_FALSE(core.enabled);  // it goes only with everything else
    EXPECT_TRUE(control_state(dialog, kTapi).ticked);
    EXPECT_TRUE(control_state(dialog, kIpTapi).ticked);
    click(dialog, kSelectNone);
    EXPECT_FALSE(control_state(dialog, kTapi).ticked);
    EXPECT_FALSE(control_state(dialog, kIpTapi).ticked);
    EXPECT_TRUE(control_state(dialog, kCore).ticked);
    // After Select None this is the only optional tick, so the question must list exactly one
    // component.
    click(dialog, kTapi);
    click(dialog, IDOK);
    answer(
        "You have selected to uninstall the following component/s:\n\n- Mervanto TAPI "
        "driver\n\nAre you sure you want to remove the selected conponent/s ?",
        IDNO);
    // Answering No removes nothing and leaves the dialog usable, so the same selection can be
    // submitted again.
    EXPECT_TRUE(exists(system_file("PvTsp32.tsp")));
    click(dialog, IDOK);
    // Part of the question is enough here, since its full wording was matched the first time.
    answer("- Mervanto TAPI driver\n", IDYES);
    answer(
        "To finish uninstallation you must restart Windows or your computer.\n(Warning: "
        "Choosing not to restart may affect system stability).",
        IDOK);
    EXPECT_EQ(ended(), 0);
    EXPECT_FALSE(exists(system_file("PvTsp32.tsp")));
    EXPECT_FALSE(exists(system_file("pvwiz32.exe")));
    EXPECT_TRUE(exists(system_file("PvHide32.exe")));
    EXPECT_TRUE(exists(system_file("PvTspIp.tsp")));
}

TEST_F(ComponentDialogTest, On98ARestartIsAskedForAndTheDialogStaysUntilTheSessionEnds) {
    set_os(OsClass::Win98);
    put(system_file("PvHide32.exe"));
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, 0u);
    click(dialog, IDOK);
    // The core is the only thing installed, so the selection counts as everything and the general
    // question appears instead of a list.
    answer("This will remove ALL Mervanto S/W.\n\nDo you want to continue ?", IDYES);
    answer(
        "(Warning: Choosing not to restart may affect system stability).\n\nDo you want to "
        "restart ?",
        IDYES);
    // The request comes from another process at its own pace, so it is polled for. The assertion
    // also guards the access to requests[0] below.
    ASSERT_TRUE(mv::testing::wait_until(
        [] { return !mv::platform::session::exit_requests().empty(); }, kGuardMs));
    const auto requests = mv::platform::session::exit_requests();
    // Masking the flags lets the request carry others besides the reboot flag.
    EXPECT_EQ(requests[0].flags & EWX_REBOOT, EWX_REBOOT);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_FALSE(exists(system_file("PvHide32.exe")));
    // The restart ends the dialog with the session.
    EXPECT_TRUE(mv::platform::session::restart(false).restarted);
    EXPECT_FALSE(IsWindow(dialog));
    // The child is reaped without checking its exit code, because here the end of the session
    // closes it, not a button.
    mv::testing::wait_child(uninstaller_, kGuardMs);
    uninstaller_ = -1;
}

}  // namespace
