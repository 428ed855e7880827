// The settings dialogs of the hidden application as a user meets them: the
// program runs in a session of its own with the test USB device library,
// a client asks for a dialog (command 4099) and this process drives it
// through the automation interface.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "common/command_results.h"
#include "common/system_commands.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/hidden_process_fixture.h"
#include "hidden/testing/test_usb_control.h"
#include "platform/core/session_root.h"
#include "platform/sysinfo/session_user.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"

namespace mv::hidden {
namespace {

using namespace testing;
namespace automation = mv::ui::automation;

constexpr const char* kTapiCaption = "Mervanto TAPI driver (1.08.82):";

std::string device_calls() {
    std::string text;
    platform::read_file(platform::session_path(kTestUsbCallsLog), text);
    return text;
}

class DialogsProcessTest : public HiddenProcessTest {
  protected:
    DialogsProcessTest() { write_setting(Setting::AutoStartTimeout, 0); }
    // A client's request for a dialog; its answer comes when the dialog ends.
    std::future<LRESULT> open_dialog(DWORD selector) {
        return std::async(std::launch::async, [this, selector] {
            return request(request_class::kCommand, client_command::kOpenDialog, selector);
        });
    }
};

TEST_F(DialogsProcessTest, TapiConfigurationSetsTheThresholds) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    auto answer = open_dialog(9997);
    const HWND d = automation::wait_window(kTapiCaption);
    ASSERT_NE(d, 0u) << automation::format(automation::snapshot()) << log_text();
    ASSERT_TRUE(automation::type(automation::find_control(d, 1084), "200"));
    ASSERT_TRUE(automation::type(automation::find_control(d, 1079), "500"));
    ASSERT_TRUE(automation::click(automation::find_control(d, 1083)));  // Apply
    EXPECT_EQ(read_setting(Setting::ThresholdVoiceDetection), 127u);
    EXPECT_EQ(read_setting(Setting::ThresholdSilenceMonitoring), 500u);
    const std::string calls = device_calls();
    EXPECT_NE(calls.find("PvSetThreshold 1 500\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("PvSetThreshold 0 9999\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("PvDoCommand 142 127\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("PvDoCommand 126 0\n"), std::string::npos) << calls;
    EXPECT_TRUE(log_has("Hide *** Set slience threshold to 500 ***"));
    EXPECT_TRUE(log_has("Hide *** Set tone threshold to 9999 ***"));
    ASSERT_TRUE(automation::click(automation::find_control(d, IDOK)));
    EXPECT_EQ(answer.get(), IDOK);
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(DialogsProcessTest, TheVolumeDialogIsNotForTheUsbDevice) {
    start_hidden();  // "Com-Port" 96
    EXPECT_EQ(request(request_class::kCommand, client_command::kOpenDialog, 2), 0);
    automation::Snapshot s = automation::snapshot();
    for (const auto& w : s.windows) EXPECT_FALSE(w.dialog) << w.title;
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(DialogsProcessTest, ANonAdministratorIsToldAndGetsZero) {
    automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
    start_hidden();
    platform::set_session_administrator(false);
    EXPECT_EQ(request(request_class::kCommand, client_command::kOpenDialog, 9997), 0);
    const auto boxes = automation::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Mervanto");
    EXPECT_NE(boxes[0].text.find("\"Administrator\" or \"Power User\" privileges"),
              std::string::npos);
    EXPECT_EQ(automation::find_window(kTapiCaption), 0u);
    EXPECT_EQ(stop_hidden(), 0);
}

}  // namespace
}  // namespace mv::hidden

namespace mv::hidden {
namespace {

// A new user's first start: "Com-Port" was never set, so the unattended
// detection opens as soon as the tray icon is there, tries the USB device
// it lists, takes it after showing it and reads the device's properties.
TEST_F(DialogsProcessTest, AFirstStartFindsTheUsbDeviceByItself) {
    write_setting(Setting::ComPort, 99);
    start_hidden();
    const HWND setup = automation::wait_window("Mervanto setup:", 10000);
    ASSERT_NE(setup, 0u);
    automation::WindowState w;
    ASSERT_TRUE(automation::describe(setup, &w));
    std::string text = automation::format(w);
    EXPECT_NE(text.find("\"A USB device\""), std::string::npos) << text;
    EXPECT_NE(text.find("Setup is now trying to automaticaly detect Mervanto device."),
              std::string::npos)
        << text;
    // The session tool shows it as well.
    const std::string printed = run_for_output("mvctl", {"ui", "print"});
    EXPECT_NE(printed.find("dialog"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"Mervanto setup:\""), std::string::npos) << printed;
    // The search starts after 3 s and shows what it found for 2 s.
    ASSERT_TRUE(automation::wait_for([] { return read_setting(Setting::ComPort) == 96; }, 30000));
    ASSERT_TRUE(automation::wait_for([&] { return !IsWindow(setup); }, 30000));
    EXPECT_EQ(read_setting(Setting::DeviceModel), 4u);
    EXPECT_EQ(read_setting(Setting::DeviceRevision), 50u);
    EXPECT_EQ(read_setting(Setting::DeviceCapabilities), 0xCF8DF01Fu);
    EXPECT_EQ(read_setting(Setting::ExtendedDeviceCapabilities), 0x12u);
    EXPECT_EQ(read_setting(Setting::DeviceBuild), 7u);
    EXPECT_NE(device_calls().find("PvDoCommand 33 0"), std::string::npos) << device_calls();
    EXPECT_TRUE(automation::message_boxes().empty());
}

}  // namespace
}  // namespace mv::hidden
