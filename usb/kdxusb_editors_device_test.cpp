// The country tables and the editors with the simulated adapter: the local
// country's presets reach the device as 'E' reports at every open, and a
// user edits the ring patterns in the editor of a program that loads the
// library, through "mvctl ui", and the device's ring is recognised as the
// edited pattern.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "sim/usb/usbsim_client.h"
#include "usb/kdxusb_api.h"
#include "usb/testing/kdxusb_client.h"
#include "usb/testing/registry_seed.h"

namespace {

using mv::sim::usb::UsbSimClient;
using namespace mv::kdxusb::testing;
namespace automation = mv::ui::automation;

const std::string kLocations = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
const std::string kHardware = "SOFTWARE\\Kadrix\\KdxUSBdll\\InternationalHardware";
const std::string kTones = "SOFTWARE\\Kadrix\\KdxUSBdll\\InternationalTones";
const std::string kRings = "SOFTWARE\\Kadrix\\KdxUSBdll\\DistinctiveRing";

void seed_location_country(DWORD country) {
    set_dword(kLocations, "CurrentID", 1);
    set_dword(kLocations + "\\Location1", "Country", country);
}

class KdxUsbCountries : public ::testing::Test {
  protected:
    void SetUp() override {
        install();
        ASSERT_TRUE(api_.load());
    }
    void TearDown() override {
        if (api_.close) api_.close(0);
        if (api_.shutdown) api_.shutdown(0);
    }
    void open_device(std::uint16_t pid) {
        sim_ = UsbSimClient::plug(pid, "KX0042");
        ASSERT_TRUE(sim_);
        ASSERT_EQ(api_.initialize(on_event, reinterpret_cast<LONG_PTR>(&events_), nullptr, 0,
                                  nullptr, 0, 17, nullptr, 0),
                  0);
        ASSERT_EQ(api_.open(), 0);
        ASSERT_TRUE(events_.until(127));
    }
    // Bytes 5 to 8 of the 'E' reports the device was told.
    std::vector<std::vector<int>> presets_sent() {
        std::vector<std::vector<int>> out;
        for (const auto& r : sim_->reports(true))
            if (!r.feature && r.bytes[3] == 'E')
                out.push_back({r.bytes[5], r.bytes[6], r.bytes[7], r.bytes[8]});
        return out;
    }

    Api api_;
    EventQueue events_;
    std::optional<UsbSimClient> sim_;
    mv::testing::ScopedTestRoot root_;
};

void seed_uk_presets() {
    seed_location_country(44);
    set_dword(kHardware + "\\44\\Chips\\1", "Reg 18 value", 0x05);
    set_dword(kHardware + "\\44\\Chips\\1", "Reg 18 Mask", 0x0F);
    set_dword(kHardware + "\\44\\Standards\\3", "StdValue", 7);
    set_dword(kTones + "\\44", "NumTones", 0);
}

TEST_F(KdxUsbCountries, TheLocalCountrysPresetsReachTheChipsAtOpen) {
    seed_uk_presets();
    open_device(5);  // fitted chips 1 and 2
    EXPECT_EQ(presets_sent(),
              (std::vector<std::vector<int>>{{1, 0x12, 0x0F, 0x05}, {2, 3, 7, 0x05}}));
    char country[8] = {};
    EXPECT_EQ(api_.get_local_country(0, country), 0);
    EXPECT_STREQ(country, "44");
    EXPECT_EQ(api_.get_local_country(0, nullptr), -3);
    // A new local country changes the record; nothing goes until the next open.
    set_dword(kHardware + "\\49\\Standards\\3", "StdValue", 1);
    EXPECT_EQ(api_.set_local_country(0, "49"), 0);
    EXPECT_STREQ((api_.get_local_country(0, country), country), "44");  // 49 has no tones
    EXPECT_TRUE(presets_sent().empty());
    ASSERT_EQ(api_.close(0), 0);
    ASSERT_EQ(api_.open(), 0);  // the open loads the location's country again
    EXPECT_EQ(presets_sent(),
              (std::vector<std::vector<int>>{{1, 0x12, 0x0F, 0x05}, {2, 3, 7, 0x05}}));
}

TEST_F(KdxUsbCountries, AModelWithoutChipsGetsTheStandardsOnly) {
    seed_uk_presets();
    open_device(4);
    EXPECT_EQ(presets_sent(), (std::vector<std::vector<int>>{{2, 3, 7, 0}}));
}

TEST_F(KdxUsbCountries, WithoutALocationNothingIsSentAndNoCountryIsLoaded) {
    set_dword(kHardware + "\\44\\Standards\\3", "StdValue", 7);
    open_device(5);
    EXPECT_TRUE(presets_sent().empty());
    char country[8] = "x";
    EXPECT_EQ(api_.get_local_country(0, country), 0);
    EXPECT_STREQ(country, "");
    EXPECT_EQ(api_.set_destination_country(0, "44"), -3);  // no tones for 44
    set_dword(kTones + "\\44", "NumTones", 0);
    EXPECT_EQ(api_.set_destination_country(0, "44"), 0);
    EXPECT_EQ(api_.get_destination_country(0, country), 0);
    EXPECT_STREQ(country, "44");
    EXPECT_EQ(api_.set_destination_country(0, nullptr), -3);
}

// ---- The ring pattern editor, driven as a user would through mvctl -------------

int mvctl(const std::vector<std::string>& args, std::string* out = nullptr) {
    auto run = mv::testing::run_program("mvctl", args);
    if (out) *out = run.out;
    return run.exit_code;
}

constexpr char kCaption[] = "Mervanto Distinctive Ring Patterns";
const std::string kTree = std::string(kCaption) + "/1017";

std::string control(int id) {
    return std::string(kCaption) + "/" + std::to_string(id);
}

void seed_pattern(int p, const std::string& name, DWORD media, DWORD on, DWORD off) {
    char n[64];
    std::snprintf(n, sizeof n, "Pattern%02dName", p);
    set_text(kRings, n, name);
    std::snprintf(n, sizeof n, "Pattern%02dAssociatedMedia", p);
    set_dword(kRings, n, media);
    std::snprintf(n, sizeof n, "Pattern%02dNumPulses", p);
    set_dword(kRings, n, 1);
    std::snprintf(n, sizeof n, "Pattern%02dPulse00OnDuration", p);
    set_dword(kRings, n, on);
    std::snprintf(n, sizeof n, "Pattern%02dPulse00OffDuration", p);
    set_dword(kRings, n, off);
}

// The program: opens the device, runs the editor until the user closes it,
// then checks what the library makes of the line's ring and of command 20.
int editor_program() {
    Api api;
    EventQueue events;
    if (!api.load()) return 10;
    if (api.initialize(on_event, reinterpret_cast<LONG_PTR>(&events), nullptr, 0, nullptr, 0, 17,
                       nullptr, 0) != 0)
        return 11;
    if (api.open() != 0) return 12;
    if (!events.until(127)) return 13;
    if (api.ring_dialog(0) != 0) return 14;
    char name[64] = {};
    if (api.ring_name(1, name, sizeof name) != 0 || std::string(name) != "Second") return 15;
    if (api.ring_name(3, name, sizeof name) != -4) return 16;
    // The edited cadence of the old second pattern is pattern 1 now.
    UsbSimClient sim;
    if (!sim.ring("100,1400", 2)) return 17;
    for (;;) {
        auto e = events.until(118);
        if (!e) return 18;
        if (e->data == 0) continue;
        if (e->data != 1 || e->extra != 4) return 19;
        break;
    }
    // Command 20 rings the set with pattern 1's pulses.
    sim.reports(true);
    if (api.command(20, 1, 0, 0) != 0) return 20;
    int bursts = 0, ends = 0;
    bool on = false;
    for (int polls = 0; polls < 1000 && ends < 2; ++polls) {
        for (const auto& r : sim.reports(true)) {
            if (r.feature || r.bytes[3] != '@') continue;
            bool now = (r.bytes[5] & 0x20) != 0;
            if (now && !on) ++bursts;
            if (!now && on) ++ends;
            on = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    api.command(4, 0, 0, 0);
    if (bursts < 2 || ends < 2) return 21;
    api.close(0);
    api.shutdown(0);
    return 0;
}

TEST_F(KdxUsbCountries, AUserEditsARingPatternThroughMvctlAndTheRingIsRecognised) {
    set_dword(kRings, "NumPatterns", 3);
    seed_pattern(0, "First", 1, 400, 1000);
    seed_pattern(1, "Second", 4, 800, 1400);
    seed_pattern(2, "Third", 3, 1200, 1800);
    sim_ = UsbSimClient::plug(4, "KX0043");
    ASSERT_TRUE(sim_);
    pid_t child = mv::testing::start_child(editor_program);
    ASSERT_NE(automation::wait_window(kCaption, 20000), 0u);

    std::string out;
    ASSERT_EQ(mvctl({"ui", "print"}, &out), 0);
    EXPECT_NE(out.find("[1017] tree"), std::string::npos) << out;
    EXPECT_NE(out.find("  \"First\" picture 107"), std::string::npos) << out;
    EXPECT_NE(out.find("    \"800 ms On, 1400 ms Off\" picture 106"), std::string::npos) << out;

    // Delete the first pattern, answering the question.
    ASSERT_EQ(mvctl({"ui", "select", kTree, "Distinctive Ring Patterns/First"}), 0);
    ASSERT_EQ(mvctl({"ui", "click", control(1022)}), 0);
    ASSERT_EQ(mvctl({"ui", "answer", "YES"}), 0);
    ASSERT_TRUE(automation::wait_for([&] {
        mvctl({"ui", "print"}, &out);
        return out.find("\"First\"") == std::string::npos;
    }));
    // A pulse of the second pattern, 50 ms on, is kept at 100.
    ASSERT_EQ(mvctl({"ui", "select", kTree, "Distinctive Ring Patterns/Second/#0"}), 0);
    ASSERT_EQ(mvctl({"ui", "type", control(1024), "50"}), 0);
    ASSERT_EQ(mvctl({"ui", "click", control(1020)}), 0);
    ASSERT_EQ(mvctl({"ui", "print"}, &out), 0);
    EXPECT_NE(out.find("\"100 ms On, 1400 ms Off\""), std::string::npos) << out;

    // The preview rings the set with the pattern; meanwhile the tree is out
    // of reach and "&Close" does nothing.
    ASSERT_EQ(mvctl({"ui", "select", kTree, "Distinctive Ring Patterns/Second"}), 0);
    sim_->reports(true);
    ASSERT_EQ(mvctl({"ui", "click", control(1018)}), 0);
    HWND dialog = automation::find_window(kCaption);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1017)));
    EXPECT_NE(mvctl({"ui", "select", kTree, "Distinctive Ring Patterns"}), 0);
    ASSERT_EQ(mvctl({"ui", "click", control(2)}), 0);
    int bursts = 0;
    bool ringing = false;
    EXPECT_TRUE(automation::wait_for(
        [&] {
            for (const auto& r : sim_->reports(true)) {
                if (r.feature || r.bytes[3] != '@') continue;
                const bool now = (r.bytes[5] & 0x20) != 0;
                if (now && !ringing) ++bursts;
                ringing = now;
            }
            return bursts >= 2;
        },
        20000));
    EXPECT_TRUE(IsWindow(dialog));  // "&Close" was ignored
    ASSERT_EQ(mvctl({"ui", "click", control(1018)}), 0);
    EXPECT_TRUE(automation::wait_for(
        [&] {
            for (const auto& r : sim_->reports(true))
                if (!r.feature && r.bytes[3] == '@') ringing = (r.bytes[5] & 0x60) != 0;
            return !ringing;
        },
        20000));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1017)));
    ASSERT_EQ(mvctl({"ui", "click", control(2)}), 0);

    EXPECT_EQ(mv::testing::wait_child(child, 60000), 0);
    EXPECT_EQ(get_dword(kRings, "NumPatterns"), 2u);
    EXPECT_EQ(get_dword(kRings, "Pattern00Pulse00OnDuration"), 100u);
    EXPECT_EQ(get_dword(kRings, "Pattern00AssociatedMedia"), 4u);
}

}  // namespace
