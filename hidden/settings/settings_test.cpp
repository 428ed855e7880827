/*
 * Checks the settings table in two ways: chosen rows against values written out by hand, and all
 * rows for duplicate places and for defaults that match their type. The tests look only at the
 * table and the functions that derive a root and path from it; no registry value is read or
 * written.
 */
#include "hidden/settings/settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "platform/registry/registry.h"

namespace mv::hidden {
namespace {

// Names other programs and installers write; the spelling is the interface.
TEST(SettingsTable, NamesPlacesAndDefaultsOtherProgramsRelyOn) {
    // One expected row. It has no column for a default text, so string defaults are checked
    // separately after the loop.
    struct Case {
        Setting id;
        HKEY root;
        const char* key;
        const char* name;
        DWORD default_value;
    };
    // Spelled out in full instead of built from kMachinePrefix and kUserPrefix, so that a changed
    // prefix fails the test as well.
    const char* hide_m = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
    const char* hide_u = "SOFTWARE\\Kadrix\\PvHide32";
    // The odd spellings are the expected ones. A failure here means a name, place or default that
    // others depend on has moved, so the table is the first place to look, not this list.
    const Case cases[] = {
        {Setting::ComPort, HKEY_LOCAL_MACHINE, hide_m, "Com-Port", 99},
        {Setting::AutoStartTimeout, HKEY_LOCAL_MACHINE, hide_m, "Auto-Start timout", 50},
        {Setting::AutoStartReloadTimeout, HKEY_LOCAL_MACHINE, hide_m, "Auto-Start reload timout",
         50},
        {Setting::PstnLineAlwaysConnected, HKEY_LOCAL_MACHINE, hide_m,
         "TAPI: PSTN line ALWAYS connedcted", 1},
        {Setting::DebounceAfterOffHook, HKEY_LOCAL_MACHINE, hide_m,
         "Debounce pulses & flash after off-hook (x100mSec)", 7},
        {Setting::WaitWhenDialingComma, HKEY_LOCAL_MACHINE, hide_m,
         "Wait When dialing comma(Pause)", 2000},
        {Setting::StandbyWhenDeviceOn, HKEY_LOCAL_MACHINE, hide_m, "Standby when device ON", 0},
        {Setting::StandbyWhenQuindrelOn, HKEY_LOCAL_MACHINE, hide_m, "Standby when Quindrel ON", 1},
        {Setting::LogOffWhenDeviceOn, HKEY_LOCAL_MACHINE, hide_m, "log-off when device ON", 1},
        {Setting::EnableManualConfiguration, HKEY_LOCAL_MACHINE, hide_m,
         "Enable Manual Configuration", 99},
        {Setting::InitializationTotal, HKEY_LOCAL_MACHINE,
         "SOFTWARE\\Porvent\\Lumora\\PvHide32\\Initialization", "Total", 0},
        {Setting::DefaultHandlerIsIp, HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\NetVeil32",
         "Default Handler is IP", 1},
        {Setting::WaveOutVolume, HKEY_CURRENT_USER, hide_u, "Wave-Out Volume", 0x8000},
        {Setting::WaveOutDriverId, HKEY_CURRENT_USER, hide_u, "Wave/Out Driver ID", 0},
        {Setting::AutoStartDevice, HKEY_CURRENT_USER, hide_u, "Auto-Start device", 99},
        {Setting::UseOtherIpClient, HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\NetVeil32",
         "Use Other IP-Client", 0},
    };
    for (const auto& c : cases) {
        const SettingInfo& s = setting_info(c.id);
        EXPECT_EQ(setting_root_key(s), c.root) << c.name;
        EXPECT_EQ(setting_key_path(s), c.key) << c.name;
        // Both sides are C strings, and EXPECT_EQ would compare their addresses. The path above is
        // a std::string, so there EXPECT_EQ compares the text.
        EXPECT_STREQ(s.name, c.name);
        EXPECT_EQ(s.default_value, c.default_value) << c.name;
    }
    EXPECT_STREQ(setting_info(Setting::LinesSwitchingDigit).default_text, "#");
    EXPECT_STREQ(setting_info(Setting::Pc2PcPrefixDigit).default_text, "*");
    EXPECT_EQ(setting_info(Setting::SerialNumber).type, SettingType::String);
}

TEST(SettingsTable, EveryValueHasOnePlace) {
    std::set<std::pair<std::string, std::string>> seen;
    for (const SettingInfo& s : all_settings()) {
        // The root is part of the place, so equal names count as duplicates only under the same
        // root and key.
        const std::string where = std::to_string(setting_root_key(s)) + setting_key_path(s);
        // emplace returns false in second when the pair is already in the set.
        EXPECT_TRUE(seen.emplace(where, s.name).second) << s.name << " twice in " << where;
        // Fails both ways: for a string row without a default text and for a DWORD row that has
        // one.
        EXPECT_EQ(s.type == SettingType::String, s.default_text != nullptr) << s.name;
    }
}

}  // namespace
}  // namespace mv::hidden
