// PvFixWav as a user runs it: the driver entries it finds, the dialog it
// shows, and what the entries are after "Make changes" or "Cancel".
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "common/os_class.h"
#include "install/pvfixwav/driver_entries.h"
#include "install/pvfixwav/fixwav_app.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/message_box.h"

namespace {

using mv::platform::OsClass;
namespace automation = mv::ui::automation;
using Entries = std::map<std::string, std::string>;

constexpr int kGuardMs = 60000;

std::string system_ini() {
    std::string host;
    EXPECT_TRUE(
        mv::platform::to_host_path(mv::platform::windows_directory() + "\\system.ini", &host));
    return host;
}

bool nine_x(OsClass os) {
    return os == OsClass::Win95 || os == OsClass::Win98;
}

void put_entries(OsClass os, const Entries& entries) {
    for (const auto& [name, value] : entries) {
        if (nine_x(os)) {
            ASSERT_TRUE(WritePrivateProfileString("drivers", name.c_str(), value.c_str(),
                                                  system_ini().c_str()));
            continue;
        }
        HKEY key = 0;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, mv::fixwav::kDrivers32Key, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// Every entry of both kinds that has a value.
Entries read_entries(OsClass os) {
    Entries out;
    for (const char* kind : {"wave", "mixer"})
        for (int n = 0; n <= mv::fixwav::kMaxEntry; ++n) {
            const std::string name = mv::fixwav::entry_name(kind, n);
            char value[300] = {};
            if (nine_x(os)) {
                GetPrivateProfileString("drivers", name.c_str(), "", value, sizeof value,
                                        system_ini().c_str());
            } else {
                HKEY key = 0;
                if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, mv::fixwav::kDrivers32Key, 0, KEY_READ,
                                 &key) != ERROR_SUCCESS)
                    continue;
                DWORD size = sizeof value - 1;
                RegQueryValueEx(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                &size);
                RegCloseKey(key);
            }
            if (value[0]) out[name] = value;
        }
    return out;
}

class DriverEntryRepair : public ::testing::Test {
  protected:
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGKILL);
            mv::testing::wait_child(program_, 5000);
        }
    }
    void set_os(OsClass os) {
        ASSERT_TRUE(mv::platform::set_session_os(os));
        mv::win32::forget_os_class();
    }
    void start(const std::vector<std::string>& args = {}) {
        program_ = mv::testing::spawn_program("PvFixWav", args);
        ASSERT_GT(program_, 0);
    }
    int ended() {
        const int code = mv::testing::wait_child(program_, kGuardMs);
        program_ = -1;
        return code;
    }
    HWND dialog() { return automation::wait_window(mv::fixwav::kCaption, kGuardMs); }
    // The next message box: its text, answered with `id`.
    std::string answer_box(int id) {
        HWND box = 0;
        EXPECT_TRUE(mv::testing::wait_until(
            [&] { return (box = automation::find_message_box(mv::fixwav::kCaption, 100)) != 0; },
            kGuardMs));
        automation::WindowState state;
        std::string text;
        if (box && automation::describe(box, &state))
            for (const auto& c : state.controls)
                if (c.id == kMessageBoxTextId) text = c.text;
        EXPECT_TRUE(box && automation::answer_message_box(box, id));
        return text;
    }
    std::vector<std::string> list_lines(HWND d) {
        automation::WindowState state;
        EXPECT_TRUE(automation::describe(d, &state));
        for (const auto& c : state.controls)
            if (c.id == mv::fixwav::kKindList) return c.items;
        return {};
    }

    mv::testing::ScopedTestRoot root_;
    pid_t program_ = -1;
};

TEST_F(DriverEntryRepair, MakeChangesSwapsTheDevicesEntryWithItsPartner) {
    const std::string done = mv::fixwav::kDone;
    const std::string failed = mv::fixwav::kFailed;
    const std::string refused = failed + mv::fixwav::kNeedsAdministrator;
    struct Case {
        const char* what;
        OsClass os;
        bool administrator;
        Entries before;
        std::vector<std::string> lines;
        Entries after;
        std::string box;
    };
    const std::vector<Case> cases = {
        {"the system entry is searched from 1: the partner is wave1",
         OsClass::NT4,
         true,
         {{"wave", "mmsystem.dll"}, {"wave1", "other.drv"}, {"wave12", "PvWave32.dll"}},
         {mv::fixwav::kWaveLine},
         {{"wave", "mmsystem.dll"}, {"wave1", "PvWave32.dll"}, {"wave12", "other.drv"}},
         done},
        {"no wave1: nothing to swap with, and no success",
         OsClass::NT4,
         true,
         {{"wave", "mmsystem.dll"}, {"wave12", "pvwave32.DLL"}},
         {mv::fixwav::kWaveLine},
         {{"wave", "mmsystem.dll"}, {"wave12", "pvwave32.DLL"}},
         failed},
        {"mixer10 needs a fix, wave9 none",
         OsClass::NT4,
         true,
         {{"wave9", "PvWave32.dll"}, {"mixer3", "MMSYSTEM.DLL"}, {"mixer10", "PvWave32.dll"}},
         {mv::fixwav::kMixerLine},
         {{"wave9", "PvWave32.dll"}, {"mixer3", "PvWave32.dll"}, {"mixer10", "MMSYSTEM.DLL"}},
         done},
        {"registered twice: only the lowest moves",
         OsClass::NT4,
         true,
         {{"wave2", "mmsystem.dll"}, {"wave10", "PvWave32.dll"}, {"wave15", "PvWave32.dll"}},
         {mv::fixwav::kWaveLine},
         {{"wave2", "PvWave32.dll"}, {"wave10", "mmsystem.dll"}, {"wave15", "PvWave32.dll"}},
         done},
        {"both kinds, in system.ini on 98",
         OsClass::Win98,
         true,
         {{"wave2", "mmsystem.dll"},
          {"wave12", "PvWave16.dll"},
          {"mixer1", "mmsystem.dll"},
          {"mixer40", "PvWave16.dll"}},
         {mv::fixwav::kWaveLine, mv::fixwav::kMixerLine},
         {{"wave2", "PvWave16.dll"},
          {"wave12", "mmsystem.dll"},
          {"mixer1", "PvWave16.dll"},
          {"mixer40", "mmsystem.dll"}},
         done},
        {"XP without administrator rights: refused, nothing changed",
         OsClass::XP,
         false,
         {{"wave4", "wdmaud.drv"}, {"wave12", "PvWave2K.dll"}},
         {mv::fixwav::kWaveLine},
         {{"wave4", "wdmaud.drv"}, {"wave12", "PvWave2K.dll"}},
         refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mv::testing::ScopedTestRoot root;
        set_os(c.os);
        put_entries(c.os, c.before);
        mv::platform::set_session_administrator(c.administrator);
        start();
        const HWND d = dialog();
        ASSERT_NE(d, 0u);
        EXPECT_EQ(list_lines(d), c.lines);
        ASSERT_TRUE(automation::click(automation::find_control(d, IDOK)));
        EXPECT_EQ(answer_box(IDOK), c.box);
        EXPECT_EQ(ended(), 0);
        mv::platform::set_session_administrator(true);
        EXPECT_EQ(read_entries(c.os), c.after);
    }
}

TEST_F(DriverEntryRepair, WithNothingToFixOnlyAnEmptyCommandLineIsTold) {
    set_os(OsClass::NT4);
    put_entries(OsClass::NT4, {{"wave", "mmsystem.dll"}, {"wave9", "PvWave32.dll"}});
    start();
    EXPECT_EQ(answer_box(IDOK), mv::fixwav::kNothingToDo);
    EXPECT_EQ(ended(), 0);
    start({"/quiet"});
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(automation::message_boxes().size(), 1u);
}

TEST_F(DriverEntryRepair, CancelAsksFirstAndChangesNothing) {
    set_os(OsClass::NT4);
    const Entries entries = {{"wave1", "mmsystem.dll"}, {"wave11", "PvWave32.dll"}};
    put_entries(OsClass::NT4, entries);
    start();
    const HWND d = dialog();
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(automation::click(automation::find_control(d, IDCANCEL)));
    EXPECT_EQ(answer_box(IDNO), mv::fixwav::kCancelQuestion);
    ASSERT_TRUE(automation::wait_for([&] { return IsWindowEnabled(d) != FALSE; }, kGuardMs));
    ASSERT_TRUE(automation::click(automation::find_control(d, IDCANCEL)));
    EXPECT_EQ(answer_box(IDYES), mv::fixwav::kCancelQuestion);
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(read_entries(OsClass::NT4), entries);
}

TEST_F(DriverEntryRepair, EntriesAreFoundByTheirNumbers) {
    // The session is XP: the device's driver is PvWave2K.dll, its partner
    // wdmaud.drv.
    EXPECT_EQ(mv::fixwav::FindOwnDriverIndex("wave"), -1);
    EXPECT_EQ(mv::fixwav::FindSystemDriverIndex("wave"), 1);
    EXPECT_FALSE(mv::fixwav::NeedsDriverFix("wave"));
    put_entries(OsClass::XP, {{"wave", "PvWave2K.dll"},
                              {"wave99", "WDMAUD.DRV"},
                              {"mixer", "wdmaud.drv"},
                              {"mixer99", "PvWave2K.dll"}});
    EXPECT_EQ(mv::fixwav::FindOwnDriverIndex("wave"), 0);
    EXPECT_EQ(mv::fixwav::FindSystemDriverIndex("wave"), 99);
    EXPECT_EQ(mv::fixwav::FindOwnDriverIndex("mixer"), 99);
    EXPECT_EQ(mv::fixwav::FindSystemDriverIndex("mixer"), 1);  // the kind alone is not looked at
    EXPECT_TRUE(mv::fixwav::NeedsDriverFix("mixer"));

    // A value longer than a driver file name is not read (and so never cut
    // and written back).
    put_entries(OsClass::XP, {{"wave5", std::string(300, 'x')}});
    char value[400];
    EXPECT_EQ(mv::fixwav::ReadDriverEntry("wave", 5, value, sizeof value), 0u);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(mv::fixwav::ReadDriverEntry("wave", 99, value, sizeof value), 10u);
    EXPECT_STREQ(value, "WDMAUD.DRV");
}

}  // namespace
