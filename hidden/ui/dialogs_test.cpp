// The settings and information dialogs and the call dialog, driven through
// the automation interface as a user would, in this process: each modal
// dialog runs on a thread of its own, as on the hidden application's main
// thread, while the test clicks and types from here.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/call_states.h"
#include "common/os_class.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/call_dialog.h"
#include "hidden/ui/dialog_templates.h"
#include "hidden/ui/dialogs.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/drawing.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/window/window.h"

namespace mv::hidden {

// Declared by hand because the test calls them directly. They stand outside the unnamed namespace
// below; inside it they would name other functions, local to this file.
std::string library_version_text(LONG value, int os_class, bool usb);
std::string firmware_text(DWORD model, DWORD revision, DWORD build);

namespace {

using namespace std::chrono_literals;
using namespace control_id;
namespace automation = mv::ui::automation;

// Holds a Dialogs whose context hooks write down what they are called with, so that a test can
// compare the whole sequence as strings. Commands read "142/127", thresholds "threshold 1/999",
// audio changes "apply" or "apply saving", and PSTN commands "pstn 4242". A modal dialog blocks
// its caller, so open() starts it on another thread and result() waits for its answer.
class DialogsTest : public ::testing::Test {
  protected:
    DialogsTest() {
        InitCommonControls();
        ctx_.send = [this](DWORD command, DWORD parameter) {
            // The hooks run on the dialog's thread while the test reads the list from its own,
            // hence the lock in each hook and in sent() and clear().
            std::lock_guard lock(mutex_);
            sent_.push_back(std::to_string(command) + "/" + std::to_string(parameter));
            return send_answer_;
        };
        ctx_.set_threshold = [this](LONG kind, LONG value) {
            std::lock_guard lock(mutex_);
            sent_.push_back("threshold " + std::to_string(kind) + "/" + std::to_string(value));
            return 0L;
        };
        ctx_.apply_audio = [this](bool save) {
            std::lock_guard lock(mutex_);
            sent_.push_back(std::string("apply") + (save ? " saving" : ""));
        };
        ctx_.internal_pstn = [this](DWORD command) {
            std::lock_guard lock(mutex_);
            sent_.push_back("pstn " + std::to_string(command));
            return 0L;
        };
        // Any port but 96 would do: 96 counts as the USB device, for which open() refuses the
        // volume dialog.
        state_.com_port = 1;
        dialogs_.set_context(&ctx_, kInstance, [] { return std::string("Mervanto Desktop"); });
    }
    ~DialogsTest() override {
        // The dialog's thread still uses dialogs_, the hooks and result_, so it has to end before
        // the members go.
        if (runner_.valid()) runner_.wait();
    }

    // Opens a dialog of the selector on a thread of its own.
    void open(DWORD selector) {
        runner_ =
            std::async(std::launch::async, [this, selector] { result_ = dialogs_.open(selector); });
    }
    LRESULT result() {
        // Waiting first makes the read of result_ sound, since the other thread has finished
        // writing it. It blocks until the dialog has been closed, so a test closes it beforehand
        // or lets it time out.
        runner_.wait();
        return result_;
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    static HWND control(HWND dialog, int id) { return automation::find_control(dialog, id); }
    static std::string text(HWND dialog, int id) {
        automation::WindowState w;
        automation::describe(dialog, &w);
        for (const auto& c : w.controls)
            if (c.id == id) return c.text;
        // Differs from the empty string, so a missing control is not mistaken for an empty field.
        return "(none)";
    }

    static constexpr HINSTANCE kInstance = 0x7700;
    // Members are built in this order and destroyed in reverse: the test root stands before
    // everything that may use it, and state_ before dialogs_, which keeps a reference to it.
    mv::testing::ScopedTestRoot root_;
    AppState state_;
    UiContext ctx_;
    Dialogs dialogs_{state_};
    std::mutex mutex_;
    std::vector<std::string> sent_;
    LONG send_answer_ = 0;
    std::future<void> runner_;
    // No test expects -99, so a result that was never written shows up as a failure.
    LRESULT result_ = -99;
};

// Apply corrects what was typed, saves it and sends it, and the dialog stays open. 200 becomes 127
// and 40000 becomes 32000, and the corrected voice level is also written back into its field.
TEST_F(DialogsTest, TapiConfigurationClampsAndSendsWhatItSaves) {
    open(kDialogTapiConfiguration);
    const HWND d = automation::wait_window("Mervanto TAPI driver (1.08.82):");
    ASSERT_NE(d, 0u);
    EXPECT_EQ(text(d, kVoice), "15");
    EXPECT_EQ(text(d, kSilence), "999");
    ASSERT_TRUE(automation::type(control(d, kVoice), "200"));
    ASSERT_TRUE(automation::type(control(d, kCallerIdLevel), "40000"));
    ASSERT_TRUE(automation::type(control(d, kTone), "tone"));  // not a number: not saved
    ASSERT_TRUE(automation::click(control(d, kCallWaitingCallerId)));
    ASSERT_TRUE(automation::click(control(d, kMdmf)));
    ASSERT_TRUE(automation::click(control(d, kApply)));
    EXPECT_EQ(read_setting(Setting::ThresholdVoiceDetection), 127u);
    EXPECT_EQ(text(d, kVoice), "127");
    EXPECT_EQ(read_setting(Setting::ThresholdCallerIdGeneration), 32000u);
    EXPECT_EQ(read_setting(Setting::ThresholdToneMonitoring), 9999u);
    EXPECT_EQ(read_setting(Setting::EnableCallerIdOnCallWaiting), 1u);
    EXPECT_EQ(read_setting(Setting::GenerateCallerIdAsMdmf), 1u);
    // No "threshold 0" entry appears: the tone field held no number, so it was neither saved nor
    // sent, and the setting above still reads 9999. The voice level goes out as command 142 with
    // the corrected 127.
    EXPECT_EQ(sent(), (std::vector<std::string>{"threshold 1/999", "142/127", "126/1"}));

    // A spin steps its field against the arrow's delta, within its limits.
    clear();
    // 999 steps up to 1000. The voice field already stands at its upper limit of 127 and then at
    // its lower limit of 0, and a step beyond either leaves it unchanged.
    ASSERT_TRUE(automation::spin(control(d, kSilenceSpin), true));
    EXPECT_EQ(text(d, kSilence), "1000");
    ASSERT_TRUE(automation::spin(control(d, kVoiceSpin), true));
    EXPECT_EQ(text(d, kVoice), "127");
    // Typed without Apply, so the stored level is still 127, as the end of the test checks.
    ASSERT_TRUE(automation::type(control(d, kVoice), "0"));
    ASSERT_TRUE(automation::spin(control(d, kVoiceSpin), false));
    EXPECT_EQ(text(d, kVoice), "0");

    // The defaults, and Cancel saves nothing of them.
    ASSERT_TRUE(automation::click(control(d, kThresholdDefaults)));
    ASSERT_TRUE(automation::click(control(d, kCallerIdDefaults)));
    EXPECT_EQ(text(d, kVoice), "15");
    EXPECT_EQ(text(d, kCallerIdLevel), "16000");
    // The default buttons only fill the fields, here with 15 and 16000. After Cancel the settings
    // keep the 127 and the MDMF choice applied earlier, and nothing has been sent since clear().
    ASSERT_TRUE(automation::click(control(d, IDCANCEL)));
    EXPECT_EQ(result(), IDCANCEL);
    EXPECT_EQ(read_setting(Setting::ThresholdVoiceDetection), 127u);
    EXPECT_EQ(read_setting(Setting::GenerateCallerIdAsMdmf), 1u);
    EXPECT_TRUE(sent().empty());
}

// OK does the work of Apply and then ends the dialog with IDOK. The tone is a number this time, so
// "threshold 0/12345" joins the list, and 12345 shows that 9999 is not its upper limit.
TEST_F(DialogsTest, TapiConfigurationOkSavesAndCloses) {
    open(kDialogTapiConfiguration);
    const HWND d = automation::wait_window("Mervanto TAPI driver (1.08.82):");
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(automation::type(control(d, kTone), "12345"));
    ASSERT_TRUE(automation::click(control(d, kCallerIdWithRing)));  // off
    ASSERT_TRUE(automation::click(control(d, IDOK)));
    EXPECT_EQ(result(), IDOK);
    EXPECT_EQ(read_setting(Setting::ThresholdToneMonitoring), 12345u);
    EXPECT_EQ(read_setting(Setting::GenerateCallerIdWithRing), 0u);
    EXPECT_EQ(sent(), (std::vector<std::string>{"threshold 1/999", "threshold 0/12345", "142/15",
                                                "126/0"}));
}

// The sliders have 33 positions, 0 to 32, each worth 2048 units of level. 0x8000 is 32768, which
// gives position 16, and 0x4000 is 16384, which gives 8.
TEST_F(DialogsTest, VolumeDialogSlidersMutesAndClose) {
    state_.audio.wave_out_volume = 0x8000;
    state_.audio.wave_in_gain = 0x4000;
    open(2);
    // The caption is the model name that the fixture passed to set_context().
    const HWND d = automation::wait_window("Mervanto Desktop");
    ASSERT_NE(d, 0u);
    automation::WindowState w;
    ASSERT_TRUE(automation::describe(d, &w));
    for (const auto& c : w.controls) {
        if (c.id == kWaveOutSlider) {
            EXPECT_EQ(c.pos, 16);
            EXPECT_EQ(c.max, 32);
        }
        if (c.id == kWaveInSlider) {
            EXPECT_EQ(c.pos, 8);
        }
    }
    EXPECT_TRUE(dialogs_.volume_dialog_open());
    // Calls the Dialogs directly from the test's thread. It returns at once although the first
    // dialog is still running on the other one.
    EXPECT_EQ(dialogs_.open(2), 0);  // a second one only comes to the front
    ASSERT_TRUE(automation::slide(control(d, kWaveOutSlider), 32));
    // 32 times 2048 would be 65536, one more than 16 bits hold, so the top position stands for
    // 0xFFFF.
    EXPECT_EQ(state_.audio.wave_out_volume, 0xFFFFu);
    ASSERT_TRUE(automation::slide(control(d, kWaveInSlider), 3));
    EXPECT_EQ(state_.audio.wave_in_gain, 3u * 2048);
    // Moving a slider applies the level without saving it. The mute box and closing the dialog
    // below do save.
    EXPECT_EQ(sent(), (std::vector<std::string>{"apply", "apply"}));
    clear();
    ASSERT_TRUE(automation::slide(control(d, kWaveInSlider), 3));  // the same level: nothing
    EXPECT_TRUE(sent().empty());
    ASSERT_TRUE(automation::click(control(d, kWaveOutMute)));
    EXPECT_EQ(state_.audio.wave_out_mute, 1u);
    EXPECT_EQ(sent(), std::vector<std::string>{"apply saving"});
    // The echo submenu's checks follow the setting.
    ASSERT_TRUE(automation::describe(d, &w));
    ASSERT_GE(w.menu_bar.size(), 4u);
    EXPECT_TRUE(w.menu_bar[3].items[1].checked);   // On
    EXPECT_FALSE(w.menu_bar[3].items[0].checked);  // Off
    clear();
    ASSERT_TRUE(automation::click(control(d, IDOK)));
    EXPECT_EQ(result(), IDOK);
    EXPECT_EQ(sent(), std::vector<std::string>{"apply saving"});
    EXPECT_FALSE(dialogs_.volume_dialog_open());
}

// Nothing opens here, so the calls can run on the test's own thread without blocking it.
TEST_F(DialogsTest, SelectorsThatOpenNothing) {
    state_.com_port = 96;  // the USB device has no volume dialog
    EXPECT_EQ(dialogs_.open(2), 0);
    EXPECT_EQ(dialogs_.open(4711), 0);
    state_.device_enabled = false;
    EXPECT_EQ(dialogs_.open(kDialogTapiConfiguration), 0);
    EXPECT_TRUE(automation::snapshot().windows.empty() ||
                automation::find_window("Mervanto TAPI driver (1.08.82):") == 0);
}

TEST_F(DialogsTest, WithoutMachineWriteAccessThePrivilegesMessage) {
    platform::set_session_administrator(false);
    // Boxes are answered by their default button; otherwise MessageBox would hold up this thread,
    // where open() is called directly.
    automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
    // The set-up, detection and the TAPI configuration each check the machine key and put up one
    // box, so three boxes are expected with the same text.
    for (DWORD selector : {DWORD{1}, DWORD{3}, kDialogTapiConfiguration}) {
        EXPECT_EQ(dialogs_.open(selector), 0) << selector;
    }
    const auto boxes = automation::message_boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& b : boxes)
        EXPECT_EQ(b.text,
                  "Sorry - you need \"Administrator\" or \"Power User\" privileges to perform "
                  "this operation.\n\nPlease consult your system administrator.");
}

// The port answers 65 throughout, so the dialog never gets it and ends by itself with -1. One try
// every five seconds makes five within the 26 s limit, all of them command 4160 with parameter 0.
TEST_F(DialogsTest, WaitingDialogRetriesEveryFiveSecondsAndGivesUp) {
    send_answer_ = 65;  // the port stays taken
    runner_ = std::async(std::launch::async, [this] { result_ = dialogs_.wait_for_port(); });
    const HWND d = automation::wait_window("Mervanto Desktop");
    ASSERT_NE(d, 0u);
    // It appends a dot on every odd tick while it waits.
    ASSERT_TRUE(automation::wait_for([&] { return text(d, kWaitingText).ends_with("."); }));
    EXPECT_EQ(result(), -1);
    EXPECT_EQ(sent(), (std::vector<std::string>(5, "4160/0")));
}

// Stopping gives the same -1 as running out of time. The tries are not compared, as their number
// depends on when the click arrives.
TEST_F(DialogsTest, WaitingDialogStoppedByTheUser) {
    send_answer_ = 65;
    runner_ = std::async(std::launch::async, [this] { result_ = dialogs_.wait_for_port(); });
    const HWND d = automation::wait_window("Mervanto Desktop");
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(automation::click(control(d, kStopWaiting)));
    EXPECT_EQ(result(), -1);
}

TEST(AboutTexts, VersionsByTheSystemClass) {
    const struct {
        LONG value;
        int os;
        bool usb;
        const char* text;
    } cases[] = {
        {1035, win32::kOsClass98, false, "1.00.35"},
        {1035, win32::kOsClass95, false, "1.00.35"},
        {2108, win32::kOsClass2000, true, "2.01.08"},
        {0x01020A0B, win32::kOsClassNt, false, "1.2.a.b"},
        {0x01020A0B, win32::kOsClass2000, false, "1.2.10.11"},
        {-1, win32::kOsClass98, false, "0.00.00"},
        {-2, win32::kOsClass2000, false, "0.0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library_version_text(c.value, c.os, c.usb), c.text) << c.value << " " << c.os;
    EXPECT_EQ(firmware_text(0, 0, 9), "Not available");
    // It is the 256 that is refused here, not the model: 300 is accepted below, where it prints in
    // full while the other two parts are padded to two digits.
    EXPECT_EQ(firmware_text(300, 256, 9), "Not available");
    EXPECT_EQ(firmware_text(1, 8, 82), "1.08.82");
    EXPECT_EQ(firmware_text(300, 5, 1), "300.05.01");
}

TEST(CallBar, HalvesByTheCallStates) {
    using cs = CallBarHalf;
    // For a connected PSTN call the switching value decides: 74 reads "On Hold" and 58
    // "Connected". The IP half takes a held flag instead. Caller text, when there is some,
    // replaces the "Incoming..." of an offered call, and both halves share icon 149 for a held
    // call.
    const struct {
        CallBarHalf got;
        int icon;
        const char* text;
    } cases[] = {
        {pstn_bar_half(call_state::kIdle, 58, ""), 151, "Idle"},
        {pstn_bar_half(call_state::kOffering, 58, ""), 150, "Incoming..."},
        {pstn_bar_half(call_state::kOffering, 58, "JOHN at 5551234"), 150, "JOHN at 5551234"},
        {pstn_bar_half(call_state::kConnected, 74, ""), 149, "On Hold"},
        {pstn_bar_half(call_state::kConnected, 58, ""), 150, "Connected"},
        {ip_bar_half(call_state::kIdle, false, ""), 152, "Idle"},
        {ip_bar_half(call_state::kOffering, false, "alice"), 153, "alice"},
        {ip_bar_half(call_state::kConnected, true, ""), 149, "On Hold"},
        {ip_bar_half(call_state::kConnected, false, ""), 153, "Connected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.icon, c.icon) << c.text;
        EXPECT_EQ(c.got.text, c.text);
    }
    (void)sizeof(cs);
}

// The call dialog on this thread, which serves its messages.
class CallDialogTest : public DialogsTest {
  protected:
    // The owner window is created on the test's thread, which also shows the dialog, so that
    // thread has to serve the messages of both.
    CallDialogTest() {
        WNDCLASS wc{};
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "CallDialogTestOwner";
        RegisterClass(&wc);
        state_.window =
            CreateWindowEx(0, "CallDialogTestOwner", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        ctx_.pstn_caller_text = [] { return std::string("JOHN at 5551234"); };
    }
    ~CallDialogTest() override {
        // The dialog is closed before its owner window is destroyed, and while the base class's
        // members still exist.
        dialogs_.call_dialog().close();
        DestroyWindow(state_.window);
    }
    // Clicks a button from another thread while this one serves the dialog.
    bool click(int id) {
        const HWND button = GetDlgItem(dialogs_.call_dialog().window(), id);
        auto done = std::async(std::launch::async, [button] { return automation::click(button); });
        MSG msg{};
        // The click needs this thread to handle the button's messages before it can finish.
        // Waiting for it without a pause would block both threads, so each 5 ms wait is followed
        // by emptying the message queue.
        while (done.wait_for(5ms) != std::future_status::ready)
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        return done.get();
    }
    bool enabled(int id) {
        return IsWindowEnabled(GetDlgItem(dialogs_.call_dialog().window(), id)) != FALSE;
    }
};

// With both calls connected neither can be taken and either can be dropped. Of the two single hold
// buttons only one is on at a time, and which one follows the switching and the held IP streams.
TEST_F(CallDialogTest, ButtonsFollowTheCalls) {
    state_.pstn_call_state = call_state::kConnected;
    state_.ip_call_state = call_state::kConnected;
    state_.current_switching = 74;
    dialogs_.call_dialog().show();
    const HWND d = dialogs_.call_dialog().window();
    ASSERT_NE(d, 0u);
    EXPECT_TRUE(IsWindowVisible(d));
    RECT r{};
    GetWindowRect(d, &r);
    // The dialog sits in the lower right corner, 2 pixels in from 1024 and 738, which puts its
    // edges at 1022 and 736.
    EXPECT_EQ(r.right, 1024 - 2);
    EXPECT_EQ(r.bottom, 738 - 2);
    const struct {
        int id;
        bool on;
    } both_connected[] = {{kDropPstn, true}, {kTakePstn, false},   {kHoldPstnOnly, true},
                          {kHoldBoth, true}, {kHoldIpOnly, false}, {kTakeIp, false},
                          {kDropIp, true}};
    for (const auto& b : both_connected) EXPECT_EQ(enabled(b.id), b.on) << b.id;
    state_.ip_streams_held = true;
    state_.current_switching = 106;
    // The fields were changed directly, without a word to the dialog, so the buttons stay as they
    // were until refresh() reads the state again. The two single hold buttons then change places
    // and the one for both stays on.
    dialogs_.call_dialog().refresh();
    EXPECT_FALSE(enabled(kHoldPstnOnly));
    EXPECT_TRUE(enabled(kHoldBoth));
    EXPECT_TRUE(enabled(kHoldIpOnly));
}

// An offered call can be taken but not held. The IP side has no call, so its half of the bar must
// read "Idle" while the PSTN half shows the caller from the hook.
TEST_F(CallDialogTest, TakingAnOfferedPstnCallAndTheBar) {
    state_.pstn_call_state = call_state::kOffering;
    dialogs_.call_dialog().show();
    EXPECT_TRUE(enabled(kTakePstn));
    EXPECT_FALSE(enabled(kHoldBoth));
    mv::ui::Drawing bar;
    ASSERT_TRUE(
        mv::ui::window_drawing(GetDlgItem(dialogs_.call_dialog().window(), kCallBar), &bar));
    bool icon = false, caller = false, idle = false;
    // Looks for the icon and the texts wherever they occur, so the order of drawing does not
    // matter.
    for (const mv::ui::DrawOp& op : bar.ops()) {
        if (op.kind == mv::ui::DrawOp::Kind::Icon && op.icon == 150) icon = true;
        if (op.kind == mv::ui::DrawOp::Kind::Text && op.text == "JOHN at 5551234") caller = true;
        if (op.kind == mv::ui::DrawOp::Kind::Text && op.text == "Idle") idle = true;
    }
    EXPECT_TRUE(icon);
    EXPECT_TRUE(caller);
    EXPECT_TRUE(idle);  // the IP half
    // Samples the background a quarter of the way across and close to the top edge.
    EXPECT_EQ(bar.pixel_at(bar.width() / 4, 3), kCallBarBrushColour);
    ASSERT_TRUE(click(kTakePstn));
    // Taking the call goes through the internal_pstn hook and not through send, hence the "pstn"
    // prefix.
    EXPECT_EQ(sent(), std::vector<std::string>{"pstn 4242"});
}

TEST_F(CallDialogTest, DraggedByTheLeftButton) {
    dialogs_.call_dialog().show();
    const HWND d = dialogs_.call_dialog().window();
    RECT before{};
    GetWindowRect(d, &before);
    // The mouse messages below carry no coordinates, so the cursor position set here is what the
    // dialog measures the drag by. From 500,500 to 480,470 is 20 to the left and 30 up.
    SetCursorPos(500, 500);
    SendMessage(d, WM_LBUTTONDOWN, 0, 0);
    // The capture keeps mouse messages coming to the dialog when the cursor leaves it, and it must
    // be gone once the button is up.
    EXPECT_EQ(GetCapture(), d);
    SetCursorPos(480, 470);
    SendMessage(d, WM_MOUSEMOVE, 0, 0);
    SendMessage(d, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(GetCapture(), 0u);
    // If the drag were still active, this would shift the dialog by a further 80 and 70 pixels and
    // the checks below would fail.
    SetCursorPos(400, 400);
    SendMessage(d, WM_MOUSEMOVE, 0, 0);  // released: no more moving
    RECT after{};
    GetWindowRect(d, &after);
    EXPECT_EQ(after.left, before.left - 20);
    EXPECT_EQ(after.top, before.top - 30);
}

}  // namespace
}  // namespace mv::hidden
