// The tray icon and its menu of the hidden application as a user meets
// them: the program runs in a session of its own and is reached from this
// process through the automation interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/command_results.h"
#include "common/device_event_codes.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/hidden_process_fixture.h"
#include "hidden/testing/menu_summary.h"
#include "platform/core/session_root.h"
#include "platform/mm/play_sound.h"
#include "platform/registry/registry.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace mv::hidden {
namespace {

using namespace testing;
namespace automation = mv::ui::automation;

class TrayProcessTest : public HiddenProcessTest {
  protected:
    TrayProcessTest() { write_setting(Setting::AutoStartTimeout, 0); }

    // The hidden window's tray icon, once it is there.
    bool icon(automation::TrayIcon* out) {
        return wait_until([&] {
            for (const automation::TrayIcon& i : automation::tray_icons())
                if (i.hwnd == window_) {
                    *out = i;
                    return true;
                }
            return false;
        });
    }
    // The popup menu the hidden window tracks, as "id:flags" in order.
    std::string open_menu() {
        automation::WindowState w;
        if (!wait_until([&] { return automation::describe(window_, &w) && w.popup_open; }))
            return "(no menu)";
        return menu_summary(w.popup, {40028, 40029});
    }
};

TEST_F(TrayProcessTest, IconComesWithTheTrayAndTellsTheWaveDriver) {
    use_test_mixer();
    automation::set_tray_available(false);
    start_hidden();
    ASSERT_TRUE(wait_until([] { return log_has("Hide"); }));
    EXPECT_TRUE(automation::tray_icons().empty());
    EXPECT_EQ(mixer_commands().find("4097 "), std::string::npos);

    automation::set_tray_available(true);  // timer 1 adds it again every second
    automation::TrayIcon i;
    ASSERT_TRUE(icon(&i));
    EXPECT_EQ(i.callback_message, 0x0400u + 96);
    EXPECT_EQ(i.icon_resource, 109);  // closed
    // Its tip is "Mervanto" until the model's name replaces it.
    EXPECT_TRUE(wait_until([&] { return icon(&i) && i.tip == "Mervanto Desktop"; })) << i.tip;
    EXPECT_TRUE(wait_until([&] {
        return mixer_commands().find("4097 " + std::to_string(window_)) != std::string::npos;
    }));
    // The tray as a person sees it.
    const std::string file = platform::session_path("tray.svg");
    EXPECT_EQ(run_for_output("mvctl", {"ui", "snapshot", "tray", file}), "");
    std::string svg;
    ASSERT_TRUE(platform::read_file(file, svg));
    EXPECT_NE(svg.find(">#109</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">Mervanto Desktop</text>"), std::string::npos) << svg;
    EXPECT_EQ(stop_hidden(), 0);
    EXPECT_TRUE(automation::tray_icons().empty());
}

TEST_F(TrayProcessTest, RightClickOpensTheMenuWithItsStates) {
    start_hidden();
    automation::TrayIcon i;
    ASSERT_TRUE(icon(&i));
    ASSERT_TRUE(automation::click_tray(window_, 0, automation::TrayClick::Right));
    // The USB device has no volume dialog; no IP application, no wizard.
    EXPECT_EQ(open_menu(), "40013:gd 1037 40021:g 40014 40006");
    ASSERT_TRUE(automation::pick_menu_item(window_, 40014));  // suspend
    EXPECT_TRUE(wait_until([&] { return icon(&i) && i.icon_resource == 106; }));
    EXPECT_TRUE(wait_until([] { return read_setting(Setting::DisableDevice) == 1; }));

    ASSERT_TRUE(automation::click_tray(window_, 0, automation::TrayClick::Right));
    EXPECT_EQ(open_menu(), "40013:gd 1037:g 40021:g 40014:c 40006:g");
    ASSERT_TRUE(automation::cancel_menu(window_));
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(TrayProcessTest, ClickThenDoubleClickOpensTheVolumeDialogAndNoMenu) {
    use_test_mixer();
    start_hidden();
    automation::TrayIcon i;
    ASSERT_TRUE(icon(&i));
    ASSERT_TRUE(automation::click_tray(window_, 0, automation::TrayClick::Double));
    const HWND volume = automation::wait_window("Mervanto Desktop");
    ASSERT_NE(volume, 0u);
    // The first click's menu would have come after the double-click time.
    EXPECT_FALSE(automation::wait_for(
        [&] {
            automation::WindowState w;
            return automation::describe(window_, &w) && w.popup_open;
        },
        1500));
    ASSERT_TRUE(automation::click(automation::find_control(volume, IDOK)));
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(TrayProcessTest, DiallerItemOfEqualResolveValues) {
    start_ip_app();
    // A test wizard is installed (any program stands in for it).
    write_setting_text(Setting::TestWizardPath, "C:\\Program Files\\Mervanto\\ip_app_standin.exe");
    write_setting_text(Setting::UserResolveAllAs, "Gate.Example");
    write_setting_text(Setting::UserResolvePc2PcAs, "GATE.example");
    start_hidden();
    automation::TrayIcon i;
    ASSERT_TRUE(icon(&i));
    ASSERT_TRUE(automation::click_tray(window_, 0, automation::TrayClick::Right));
    EXPECT_EQ(open_menu(),
              "40013:gd 1037 40021 40015 40016 - 40029:g[Start PC-to-Phone Dialer: Gate.Example] "
              "40014 40019 40020:g 40018 - 40007 40006");
    ASSERT_TRUE(automation::cancel_menu(window_));
    EXPECT_EQ(stop_hidden(), 0);
}

}  // namespace
}  // namespace mv::hidden

namespace mv::hidden {
namespace {

using namespace testing;

// The ringer on the PC's speakers while a headset replaces the telephone
// set: an IP client holds the device and "Headset Overrides Telephone Set"
// is on.
class RingerProcessTest : public HiddenProcessTest {
  protected:
    RingerProcessTest() {
        write_setting(Setting::AutoStartTimeout, 0);
        write_setting(Setting::HeadsetOverridesSet, 1);
        write_setting(Setting::IncomingRingsTimeout, 2);
    }
    static void set_playback(const char* name) {
        HKEY key = 0;
        RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr);
        RegSetValueEx(key, "Playback", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                      static_cast<DWORD>(std::strlen(name) + 1));
        RegCloseKey(key);
    }
    void ring_with_an_ip_client() {
        start_ip_app();
        start_hidden();
        ASSERT_EQ(request(request_class::kOpenPlug, 0, 0, hidden_channel::kKindIpRequest),
                  static_cast<LRESULT>(cmd_result::kOpened));
        user2(device_event::kRing, 0);
    }
};

TEST_F(RingerProcessTest, RingsOnTheSpeakersUntilTheCallIsNoLongerOffered) {
    set_playback("PC Speakers");
    ring_with_an_ip_client();
    const std::string start = "start #154 8000 16 1 16000 loop";
    ASSERT_TRUE(wait_until([&] {
        const auto r = platform::speaker_record();
        return !r.empty() && r.front() == start;
    }));
    EXPECT_TRUE(log_has("Hide SndRingerOn(TRUE)..."));
    // No more rings: the call is no longer offered after its time-out and the
    // ringer stops for good.
    ASSERT_TRUE(wait_until([] { return log_has("Hide SndRingerOff(TRUE)..."); }));
    EXPECT_TRUE(wait_until([] {
        const auto r = platform::speaker_record();
        return !r.empty() && r.back() == "stop #154";
    }));
    EXPECT_TRUE(log_has("Hide SndRingerOff: Sound stopped"));
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(RingerProcessTest, NothingPlaysOnTheDevicesOwnOutput) {
    set_playback("Mervanto 2000 Wave");
    ring_with_an_ip_client();
    ASSERT_TRUE(wait_until([] { return log_has("Hide SndRingerOn(TRUE)..."); }));
    ASSERT_TRUE(wait_until([] { return log_has("Hide SndRingerOff(TRUE)..."); }));
    EXPECT_TRUE(platform::speaker_record().empty());
    EXPECT_FALSE(log_has("SndRingerOff: Sound stopped"));
    EXPECT_EQ(stop_hidden(), 0);
}

}  // namespace
}  // namespace mv::hidden
