// The tray's pure rules (icons, menu items), the ringer's cadence on the
// PC's speakers and the status tip's timers, in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hidden/settings/settings.h"
#include "hidden/testing/menu_summary.h"
#include "hidden/ui/ringer_sound.h"
#include "hidden/ui/ringer_wave.h"
#include "hidden/ui/status_tip.h"
#include "hidden/ui/tray_icon.h"
#include "hidden/ui/tray_menu.h"
#include "hidden/ui/ui_ids.h"
#include "platform/mm/play_sound.h"
#include "platform/mm/wav_bytes.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/menu.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using namespace std::chrono_literals;
namespace automation = mv::ui::automation;

// The expected icons are written as plain numbers, so a changed constant in tray_icon_id fails
// here. The row with open and countdown both set expects 104, which fixes that open is tested
// first.
TEST(TrayIcons, ByOwnerAndState) {
    const struct {
        DWORD owner;
        bool enabled, open, countdown;
        int icon;
    } cases[] = {
        {2, false, false, false, 106},  // disabled wins over every owner
        {1, false, true, false, 106},  {1, true, false, false, 113}, {2, true, false, false, 112},
        {3, true, false, false, 105},  {0, true, true, false, 104},  {0, true, true, true, 104},
        {0, true, false, true, 105},   {0, true, false, false, 109},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tray_icon_for(c.owner, c.enabled, c.open, c.countdown), c.icon)
            << "owner " << c.owner << " enabled " << c.enabled << " open " << c.open;
}

// The popup prepared for a state (menu_summary, with the diallers' texts).
std::string menu_of(const TrayMenuState& s, bool texts = false) {
    // Not a real module: the value only has to be the same when the template is registered and
    // when it is loaded.
    const HINSTANCE instance = 0x1234;
    register_tray_menu(instance);
    const HMENU bar = LoadMenu(instance, MAKEINTRESOURCE(kTrayMenuResource));
    const HMENU popup = GetSubMenu(bar, 0);
    prepare_tray_menu(popup, s);
    // Read before DestroyMenu, because the popup is freed together with bar.
    const auto items = mv::ui::describe_menu(popup);
    DestroyMenu(bar);
    if (!texts) return testing::menu_summary(items);
    std::string out;
    // Collects just the two dialler items, each closed by '|', so an empty result means that no
    // dialler was inserted.
    for (const mv::ui::MenuItemState& item : items)
        if (item.id == 40028 || item.id == 40029) out += item.text + "|";
    return out;
}

// In the expected strings an item is its command id, followed after a colon by d for the default
// item, g for greyed and c for checked; a dash is a separator. So "40013:gd" is the volume item,
// greyed and still the default. Each state is a copy of an earlier one with a few fields changed.
TEST(TrayMenu, ItemsAndStatesByTheDevicesState) {
    TrayMenuState idle;  // enabled, closed, no IP application
    TrayMenuState disabled = idle;
    disabled.disabled = true;
    // Differs from the user's own disabling in that resume_allowed is false too: 40014 is then
    // checked and greyed, where the disabled case leaves it checked and selectable.
    TrayMenuState suspended = idle;
    suspended.enabled = false;
    suspended.resume_allowed = false;
    TrayMenuState busy = idle;
    busy.busy = true;
    TrayMenuState open = idle;
    open.open = true;
    // The program exists, but the device is open without being on, so neither way to the wizard
    // holds and 40021 stays greyed.
    open.test_wizard_exists = true;
    TrayMenuState wizard = idle;
    wizard.test_wizard_exists = true;
    TrayMenuState usb = idle;
    usb.usb = true;
    TrayMenuState ip = idle;
    ip.ip_app_installed = true;
    // Appears as the check mark on 40018. No dialler value is set in this state, so nothing stands
    // between the separator and 40014.
    ip.auto_start = true;
    TrayMenuState on = ip;
    // The wizard becomes available although test_wizard_exists is false, since the device is on,
    // unheld and idle. Turn off (40020) is enabled on the same grounds, while open greys 40019,
    // 1037 and 40014.
    on.open = on.on = true;
    on.ip_line_active = true;
    TrayMenuState on_held = on;
    // Either of these two changes would be enough to grey both the wizard and Turn off again.
    on_held.clients_hold = true;
    on_held.calls_idle = false;
    TrayMenuState jr = ip;
    // Expects the same string as idle: for this family the installed IP application and auto_start
    // add nothing to the menu.
    jr.family8 = true;
    TrayMenuState countdown = ip;
    // Greys Turn on (40019); Turn off is greyed in the plain IP case already, as the device is not
    // on.
    countdown.countdown = true;

    const struct {
        const char* name;
        TrayMenuState state;
        const char* items;
    } cases[] = {
        {"idle", idle, "40013:d 1037 40021:g 40014 40006"},
        {"wizard", wizard, "40013:d 1037 40021 40014 40006"},
        {"disabled by the user", disabled, "40013:gd 1037:g 40021:g 40014:c 40006:g"},
        {"suspended", suspended, "40013:gd 1037:g 40021:g 40014:gc 40006:g"},
        {"busy", busy, "40013:gd 1037:g 40021:g 40014:g 40006:g"},
        {"open", open, "40013:d 1037:g 40021:g 40014:g 40006"},
        {"usb", usb, "40013:gd 1037 40021:g 40014 40006"},
        {"ip application", ip,
         "40013:d 1037 40021:g 40015 40016 - 40014 40019 40020:g 40018:c - 40007 40006"},
        {"on", on,
         "40013:d 1037:g 40021 40015 40016 - 40014:g 40019:g 40020 40018:c - 40007 40006"},
        {"on and held", on_held,
         "40013:d 1037:g 40021:g 40015 40016 - 40014:g 40019:g 40020:g 40018:c - 40007 40006"},
        {"family 8", jr, "40013:d 1037 40021:g 40014 40006"},
        {"countdown", countdown,
         "40013:d 1037 40021:g 40015 40016 - 40014 40019:g 40020:g 40018:c - 40007 40006"},
    };
    for (const auto& c : cases) EXPECT_EQ(menu_of(c.state), c.items) << c.name;
}

// The loop sets all four varying fields for every row, so no row depends on the one before. The
// "Net & Co" row also checks that the ampersand is doubled in the item's text.
TEST(TrayMenu, DiallerItems) {
    TrayMenuState s;
    s.ip_app_installed = true;
    s.ip_line_active = true;
    const struct {
        const char* name;
        const char* single;
        const char* all;
        const char* pc2pc;
        bool other_client;
        const char* texts;
    } cases[] = {
        {"both equal but for case", "", "Gate.Example", "gate.example", false,
         "Start PC-to-Phone Dialer: Gate.Example|"},
        {"both", "", "a", "b", false, "Start PC-to-Phone Dialer: a|Start PC-to-PC Dialer: b|"},
        {"single interface wins", "Net & Co", "a", "b", false, "Start IP Dialer: Net && Co|"},
        {"pc-to-pc alone is not offered", "", "", "b", false, ""},
        {"another IP client", "x", "a", "b", true, ""},
    };
    for (const auto& c : cases) {
        s.single_interface = c.single;
        s.resolve_all_as = c.all;
        s.resolve_pc2pc_as = c.pc2pc;
        s.use_other_ip_client = c.other_client;
        EXPECT_EQ(menu_of(s, true), c.texts) << c.name;
    }
    // The diallers are grayed while a call is up or the IP line is down.
    s = {};
    // The reset has put ip_line_active back to false, which alone greys 40029 although both calls
    // are idle. 40018 loses its check mark because auto_start is false again.
    s.ip_app_installed = true;
    s.resolve_all_as = "a";
    EXPECT_EQ(menu_of(s),
              "40013:d 1037 40021:g 40015 40016 - 40029:g 40014 40019 40020:g 40018 - 40007 40006");
    EXPECT_EQ(menu_text_of(std::string(150, 'x')).size(), 99u);
}

// Gives each test a ringer with a generated wave registered under a made-up module handle, and
// reads what was played from the speakers' record. root_ is declared before ringer_, so it is
// constructed first and destroyed last.
class RingerTest : public ::testing::Test {
  protected:
    RingerTest() {
        platform::register_wave_resource(kModule, kRingerWaveResource, make_ringer_wave());
        ringer_.set_module(kModule);
    }
    // A null name stops what is still playing, so a looping sound does not run on after a test
    // that ended early.
    ~RingerTest() override { PlaySound(nullptr, 0, 0); }

    static void set_playback(const char* name) {
        HKEY key = 0;
        RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr);
        // The length of a REG_SZ value includes its terminating null, hence the + 1.
        RegSetValueEx(key, "Playback", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                      static_cast<DWORD>(std::strlen(name) + 1));
        RegCloseKey(key);
    }
    // Waits for the speakers' record to hold `count` lines.
    static std::vector<std::string> record(std::size_t count) {
        // The wait ends after 10 s at the latest and the record is returned as it stands, so a
        // missing line shows up as a failed comparison in the test.
        automation::wait_for([&] { return platform::speaker_record().size() >= count; }, 10000);
        return platform::speaker_record();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) ringer_.tick();
    }

    static constexpr HMODULE kModule = 0x4242;
    mv::testing::ScopedTestRoot root_;
    RingerSound ringer_;
};

// One tick stands for 100 ms: 20 ticks make the 2 s on and 30 ticks the 3 s off. start() plays at
// once, so 19 ticks leave 1 and the 20th stops the sound and loads the 30.
TEST_F(RingerTest, PlaysOnTheSpeakersTwoSecondsOnThreeOff) {
    set_playback("PC Speakers");
    ringer_.start(kRingerOnTicks, kRingerOffTicks);
    EXPECT_TRUE(ringer_.active());
    // The 8000 and 16000 agree with the sample rate and data size that the RingerWave test checks.
    const std::string start = "start #154 8000 16 1 16000 loop";
    EXPECT_EQ(record(1), std::vector<std::string>{start});
    ticks(19);
    EXPECT_EQ(ringer_.on_left(), 1u);
    ticks(1);  // 2 s: off
    EXPECT_EQ(ringer_.off_left(), 30u);
    EXPECT_EQ(record(2), (std::vector<std::string>{start, "stop #154"}));
    ticks(29);
    EXPECT_EQ(record(2).size(), 2u);
    ticks(1);  // 3 s later: on again
    EXPECT_EQ(ringer_.on_left(), 20u);
    EXPECT_EQ(record(3), (std::vector<std::string>{start, "stop #154", start}));
    // Stopped within an on period, so a fourth line is recorded and both counters go to zero.
    ringer_.stop();
    EXPECT_FALSE(ringer_.active());
    EXPECT_EQ(ringer_.on_left() + ringer_.off_left(), 0u);
    EXPECT_EQ(record(4).back(), "stop #154");
    // 60 ticks are more than a whole cycle of 50, so a cadence still running would have added a
    // line.
    ticks(60);  // ended: the ticks do nothing
    EXPECT_EQ(platform::speaker_record().size(), 4u);
}

// The rows share one registry root and set_playback's value is never removed, so the row with the
// missing value has to stay first.
TEST_F(RingerTest, NothingPlaysOnTheDevicesOwnPlayback) {
    const struct {
        const char* name;  // null: the value is missing
    } cases[] = {{nullptr},
                 {"Mervanto 2000 Wave"},
                 {"Mervanto NT Wave"},
                 {"Mervanto 95/98 Wave"},
                 {"IP-Telephony (Not active)"}};
    for (const auto& c : cases) {
        if (c.name) set_playback(c.name);
        ringer_.start(kRingerOnTicks, kRingerOffTicks);
        // A whole cycle, 20 on and 30 off, so the start of a second ring would be recorded as
        // well.
        ticks(50);
        ringer_.stop();
        EXPECT_TRUE(platform::speaker_record().empty()) << (c.name ? c.name : "missing");
    }
    EXPECT_TRUE(is_own_playback_name("Mervanto USB Audio", "Mervanto USB Audio"));
    EXPECT_FALSE(is_own_playback_name("PC Speakers", ""));
}

TEST_F(RingerTest, StopBeforeStartIsNothing) {
    // With a playable device set, an empty record shows that the ringer itself stayed silent.
    set_playback("PC Speakers");
    ringer_.stop();
    ticks(5);
    EXPECT_FALSE(ringer_.active());
    EXPECT_TRUE(platform::speaker_record().empty());
}

TEST(RingerWave, IsAWaveImageOfItsOwn) {
    platform::mm::WavData wav;
    std::string error;
    // ASSERT ends the test here, because the checks below are meaningless if the image did not
    // parse. Format tag 1 is PCM.
    ASSERT_TRUE(platform::mm::parse_wav_bytes(make_ringer_wave(), &wav, &error)) << error;
    EXPECT_EQ(wav.format.wFormatTag, 1);
    EXPECT_EQ(wav.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wav.data.size(), 16000u);
}

// The status tip in a session of its own, with the hidden window's timers
// served by this thread.
class StatusTipTest : public ::testing::Test {
  protected:
    StatusTipTest() {
        WNDCLASS wc{};
        wc.lpfnWndProc = &StatusTipTest::proc;
        wc.lpszClassName = "StatusTipTestOwner";
        RegisterClass(&wc);
        owner_ = CreateWindowEx(0, "StatusTipTestOwner", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        // proc is a static function and reaches the fixture only through current_, so this is set
        // before the tip is created.
        current_ = this;
        tip_.set_context(&state_, &ctx_);
        tip_.create(owner_);
        // The tip was given the address of ctx_, so a hook assigned afterwards still counts; the
        // tests swap hooks midway in the same manner.
        ctx_.turned_on = [] { return true; };  // ON without clients
    }
    ~StatusTipTest() override {
        // The tip goes before its owner window. Once current_ is null, proc passes timer messages
        // to DefWindowProc instead of a dying fixture.
        tip_.destroy();
        DestroyWindow(owner_);
        current_ = nullptr;
    }
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_TIMER && current_) {
            if (w == timer_id::kHideTip) current_->tip_.on_hide_timer();
            if (w == timer_id::kBlinkTip) current_->tip_.on_blink_timer();
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }
    // Serves the thread's messages until `condition` holds (false after
    // `guard`).
    template <class F>
    bool pump_until(F condition, std::chrono::milliseconds guard = 20s) {
        // The condition is tested before the clock, so one that already holds returns true without
        // serving any message. The default guard of 20 s leaves room for the 11 s tip below.
        const auto end = std::chrono::steady_clock::now() + guard;
        MSG msg{};
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Reads the window's own text, at most 127 characters, which is what blinking empties and
    // restores.
    std::string shown() const {
        char text[128] = {};
        GetWindowText(tip_.window(), text, sizeof text);
        return text;
    }

    static inline StatusTipTest* current_ = nullptr;
    mv::testing::ScopedTestRoot root_;
    AppState state_;
    UiContext ctx_;
    StatusTip tip_;
    HWND owner_ = 0;
};

TEST_F(StatusTipTest, CallWaitingTipBlinksAndHidesAfterItsTime) {
    const std::string text = "Call-Waiting from [555 0100] on PSTN line...";
    tip_.show(text, false, 11000, true);
    ASSERT_TRUE(tip_.visible());
    EXPECT_EQ(shown(), text);
    RECT r{};
    GetWindowRect(tip_.window(), &r);
    // Placed at the bottom right of the work area, measured in its font.
    const LONG width = static_cast<LONG>(text.size()) * 6;
    // The text has 44 characters, at 6 pixels each 264: the left edge is 1024 - 264 - 6 = 754 and
    // the window 268 wide, so it ends at 1022.
    EXPECT_EQ(r.left, 1024 - width - 6);
    EXPECT_EQ(r.right - r.left, width + 4);
    EXPECT_EQ(r.bottom - r.top, 13 + 4);
    // It blinks: empty, then its text again.
    ASSERT_TRUE(pump_until([&] { return shown().empty(); }));
    // The blank phase changes only the text; the tip counts as visible throughout.
    EXPECT_TRUE(tip_.visible());
    ASSERT_TRUE(pump_until([&] { return shown() == text; }));
    // And goes when its 11 s are over, blinking no more.
    ASSERT_TRUE(pump_until([&] { return !tip_.visible(); }));
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(IsWindowVisible(tip_.window()));
    // Serving messages after a pause gives a blink timer left running the chance to put the text
    // back.
    MSG msg{};
    std::this_thread::sleep_for(700ms);
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_EQ(shown(), "");
}

TEST_F(StatusTipTest, ShownOnlyWhereTheUserCanUseIt) {
    ctx_.turned_on = [] { return false; };
    tip_.show("In PSTN call", true, 0, false);
    EXPECT_FALSE(tip_.visible());  // closed, no clients
    // One client is enough for the tip, although turned_on still returns false.
    state_.ip_clients = 1;
    tip_.show("In PSTN call", true, 0, false);
    EXPECT_TRUE(tip_.visible());  // "Show status tips" is on by default
    write_setting(Setting::ShowStatusTips, 0);
    // Hides the tip of the step before, so the next check depends on show() alone.
    tip_.hide();
    tip_.show("In PSTN call", true, 0, false);
    EXPECT_FALSE(tip_.visible());
    // A hang-up in progress only hides the tip.
    ctx_.turned_on = [] { return true; };
    // Without clients, turned_on is now the reason for showing. ShowStatusTips is still 0, and the
    // tip is expected all the same.
    state_.ip_clients = 0;
    tip_.show("Dialing...", true, 0, false);
    ASSERT_TRUE(tip_.visible());
    ctx_.hanging_up = [] { return true; };
    tip_.show("Call ended", true, 0, false);
    EXPECT_FALSE(tip_.visible());
}

}  // namespace
}  // namespace mv::hidden
