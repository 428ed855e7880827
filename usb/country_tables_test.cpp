// The USB library's registry tables read and written: ring patterns saved,
// hardware chips, standards, the country presets and their 'E' reports, the
// countries' tones, TAPI's location, and what malformed contents read as.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "usb/country_presets.h"
#include "usb/country_selection.h"
#include "usb/country_standards.h"
#include "usb/hardware_chips.h"
#include "usb/international_tones.h"
#include "usb/registry_values.h"
#include "usb/ring_patterns.h"
#include "usb/tapi_location.h"
#include "usb/testing/registry_seed.h"

namespace {

using namespace mv::kdxusb;
using namespace mv::kdxusb::testing;

const std::string kChips = kHardwareChipsKey;
const std::string kTones = kInternationalTonesKey;
const std::string kHardware = kInternationalHardwareKey;
const std::string kRings = kRingPatternsKey;

// ---- Loaders, one table of registry contents --------------------------------

struct LoaderCase {
    const char* name;
    // Runs in the case's own test root, before check.
    std::function<void()> seed;
    // Does its own loading, so a case can prepare the target table or expect a failing result.
    std::function<void()> check;
};

// Writes a country with a single tone, number 00, whose pulses all share one frequency and one
// pair of durations. A case that needs pulses to differ overwrites single values afterwards.
void seed_tone(const std::string& country, int pulses, DWORD on, DWORD off, DWORD f1 = 425) {
    const std::string key = kTones + "\\" + country;
    set_dword(key, "NumTones", 1);
    set_text(key, "ToneName00", "Dial");
    set_dword(key, "ToneClass00", 104);
    set_dword(key, "ToneNumPulses00", static_cast<DWORD>(pulses));
    for (int p = 0; p < pulses; ++p) {
        set_dword(key, reg::name("Tone00Pulse%02dFrequency1", p), f1);
        set_dword(key, reg::name("Tone00Pulse%02dOnDuration", p), on);
        set_dword(key, reg::name("Tone00Pulse%02dOffDuration", p), off);
    }
}

// Starts from a default table, so anything the loader leaves alone reads as its default. A case
// about kept values has to fill a table of its own.
ToneTable loaded(const std::string& country) {
    ToneTable t;
    EXPECT_EQ(load_tone_set(&t, country), 0);
    return t;
}

// The expected result is a parameter so that failing loads can use the helper too. EXPECT is used
// because ASSERT works only in functions that return void.
std::vector<ChipDefinition> chips_loaded(LONG expected = 0) {
    std::vector<ChipDefinition> chips;
    EXPECT_EQ(load_hardware_chips(&chips), expected);
    return chips;
}

TEST(CountryTables, LoadersCutCountsTextsAndWrongTypes) {
    const LoaderCase cases[] = {
        {"25 patterns give 20, 12 pulses 10",
         [] {
             // No pattern is stored in full here: the count of 20 comes from "NumPatterns" alone,
             // cut from 25.
             set_dword(kRings, "NumPatterns", 25);
             set_dword(kRings, "Pattern03NumPulses", 12);
         },
         [] {
             ASSERT_EQ(load_ring_patterns(), 0);
             EXPECT_EQ(ring_pattern_count(), 20);
             // Stored names count from 00 and ring_pattern counts from 1, so "Pattern03", stored
             // with 12 pulses, is pattern 4.
             EXPECT_EQ(ring_pattern(4)->pulses.size(), 10u);
         }},
        {"a pattern name of the wrong type or too long",
         [] {
             set_dword(kRings, "NumPatterns", 2);
             set_binary(kRings, "Pattern00Name", {'F', 'a', 'x'});
             set_text(kRings, "Pattern01Name", std::string(200, 'n'));
             set_text(kRings, "Pattern01NumPulses", "3");  // a text where a number belongs
         },
         [] {
             ASSERT_EQ(load_ring_patterns(), 0);
             // Binary contents are not taken as text, even though the bytes spell a word.
             EXPECT_EQ(ring_pattern(1)->name, "");
             EXPECT_EQ(ring_pattern(2)->name, std::string(63, 'n'));
             // The text "3" is not converted to a number, so the pattern has no pulses.
             EXPECT_TRUE(ring_pattern(2)->pulses.empty());
         }},
        {"\"NumRegs\" 70 gives 64",
         [] {
             set_dword(kChips + "\\5", "NumRegs", 70);
             set_dword(kChips + "\\5", "Reg69 ID", 9);
             // Index 63 is the last one kept. Index 69 is inside the stored count of 70 but beyond
             // the cap of 64.
             set_dword(kChips + "\\5", "Reg63 ID", 0x12);
         },
         [] {
             auto chips = chips_loaded();
             ASSERT_EQ(chips.size(), 1u);
             EXPECT_EQ(chips[0].id, 5);
             ASSERT_EQ(chips[0].registers.size(), 64u);
             EXPECT_EQ(chips[0].registers[63].address, 0x12);
         }},
        {"\"NumRegs\" is read in its low 16 bits",
         [] { set_dword(kChips + "\\7", "NumRegs", 0x10003); },
         [] { EXPECT_EQ(chips_loaded()[0].registers.size(), 3u); }},
        {"chip texts cut to their fields",
         [] {
             set_text(kChips + "\\1", "Name", std::string(40, 'c'));
             set_dword(kChips + "\\1", "NumRegs", 1);
             // 23 characters, of which 15 are kept; the fifteenth is the space after "far".
             set_text(kChips + "\\1", "Reg00 Bit3 Name", "A bit name far too long");
             set_dword(kChips + "\\1", "Reg00 Bit3 Enabled", 1);
             // Cut to its low byte, 0xFF.
             set_dword(kChips + "\\1", "ChipType", 0x1FF);
         },
         [] {
             auto chips = chips_loaded();
             EXPECT_EQ(chips[0].name, std::string(31, 'c'));
             EXPECT_EQ(chips[0].registers[0].bits[3].name, "A bit name far ");
             EXPECT_TRUE(chips[0].registers[0].bits[3].in_use);
             EXPECT_EQ(chips[0].type, 0xFF);
         }},
        {"no chips key gives -5, 64 chips -6 and nothing", [] {},
         [] {
             // The first load runs on an empty root and fails with -5; the chips are then written
             // in the same root for the second load.
             chips_loaded(-5);
             // Reaching 64 chips fails the whole load, unlike the register count, which is cut to
             // its limit.
             for (int i = 1; i <= 64; ++i)
                 set_dword(kChips + "\\" + std::to_string(i), "NumRegs", 0);
             EXPECT_TRUE(chips_loaded(-6).empty());
         }},
        {"40 tone pulses give 16", [] { seed_tone("49", 40, 300, 300); },
         [] {
             ToneTable t = loaded("49");
             EXPECT_EQ(t.tones[0].pulse_count, 16);
         }},
        {"\"NumTones\" 70 gives 64", [] { set_dword(kTones + "\\1", "NumTones", 70); },
         [] { EXPECT_EQ(loaded("1").tone_count, 64); }},
        {"425 Hz is bin 27, 4500 Hz bin 256",
         [] {
             seed_tone("44", 2, 400, 200);
             // Only pulse 01 is changed; pulse 00 keeps the helper's 425 Hz, so one tone covers
             // both conversions.
             set_dword(kTones + "\\44", "Tone00Pulse01Frequency1", 4500);
         },
         [] {
             ToneTable t = loaded("44");
             EXPECT_EQ(t.tones[0].pulses[0].bin1, 27);
             EXPECT_EQ(t.tones[0].pulses[1].bin1, 256);
         }},
        {"one pulse of 500/500 is doubled, with off 0 it is not",
         [] {
             seed_tone("33", 1, 500, 500);
             seed_tone("34", 1, 500, 0);
         },
         [] {
             ToneTable t = loaded("33");
             ASSERT_EQ(t.tones[0].pulse_count, 2);
             // The added pulse is compared field by field, since a count of 2 alone would not show
             // that it has the contents of the first.
             EXPECT_EQ(t.tones[0].pulses[1].bin1, t.tones[0].pulses[0].bin1);
             EXPECT_EQ(t.tones[0].pulses[1].on_ms, 500u);
             EXPECT_EQ(t.tones[0].pulses[1].off_ms, 500u);
             EXPECT_EQ(loaded("34").tones[0].pulse_count, 1);
         }},
        {"a duration of 0 or of the wrong type keeps the table's",
         [] {
             seed_tone("39", 2, 0, 250);
             // Four bytes are as many as a DWORD has, so only the value's type tells it apart from
             // a valid duration.
             set_binary(kTones + "\\39", "Tone00Pulse01OffDuration", {1, 2, 3, 4});
         },
         [] {
             // The table is filled in advance so that kept values can be told from loaded ones: 77
             // survives the stored 0 and 88 survives the binary value, while the valid 250
             // replaces what was there.
             ToneTable t;
             t.tones[0].pulses[0].on_ms = 77;
             t.tones[0].pulses[1].off_ms = 88;
             ASSERT_EQ(load_tone_set(&t, "39"), 0);
             EXPECT_EQ(t.tones[0].pulses[0].on_ms, 77u);
             EXPECT_EQ(t.tones[0].pulses[0].off_ms, 250u);
             EXPECT_EQ(t.tones[0].pulses[1].off_ms, 88u);
         }},
        {"a huge NumTones with nothing behind it",
         [] { set_dword(kTones + "\\7", "NumTones", 0xFFFFFFFF); },
         [] {
             ToneTable t = loaded("7");
             // Taken as a signed number, 0xFFFFFFFF would be -1 and pass below an upper limit; the
             // result of 64 shows that it counts as a large number.
             EXPECT_EQ(t.tone_count, 64);
             // The last counted tone has no stored values and reads as a tone without pulses, not
             // as an error.
             EXPECT_EQ(t.tones[63].pulse_count, 0);
         }},
    };
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own root: a chip left by an earlier case would still be listed in
        // the later ones, which check the number of chips or look at chips[0].
        mv::testing::ScopedTestRoot root;
        c.seed();
        c.check();
    }
    // The ring table belongs to the library and not to the test root, so it would otherwise
    // outlive this test.
    set_ring_patterns({});
}

// ---- Saving the ring patterns -----------------------------------------------

TEST(CountryTables, RingPatternsAreSavedWholeAndReadBack) {
    mv::testing::ScopedTestRoot root;
    // The two patterns have different pulse counts, media and names, so a value saved under the
    // wrong index shows up.
    set_ring_patterns({{"Fax", 4, {{800, 400}, {800, 4000}}}, {"Voice", 1, {{2000, 4000}}}});
    ASSERT_EQ(save_ring_patterns(), 0);
    EXPECT_EQ(get_dword(kRings, "NumPatterns"), 2u);
    EXPECT_EQ(get_text(kRings, "Pattern00Name"), "Fax");
    EXPECT_EQ(get_dword(kRings, "Pattern00AssociatedMedia"), 4u);
    EXPECT_EQ(get_dword(kRings, "Pattern00NumPulses"), 2u);
    EXPECT_EQ(get_dword(kRings, "Pattern00Pulse01OffDuration"), 4000u);
    EXPECT_EQ(get_dword(kRings, "Pattern01Pulse00OnDuration"), 2000u);
    // Emptied first, so that what is read back can only have come from the registry.
    set_ring_patterns({});
    ASSERT_EQ(load_ring_patterns(), 0);
    // ASSERT, because the lines below dereference the patterns that ring_pattern returns.
    ASSERT_EQ(ring_pattern_count(), 2);
    EXPECT_EQ(ring_pattern(1)->pulses[1].on_ms, 800u);
    EXPECT_EQ(ring_pattern(2)->name, "Voice");
    set_ring_patterns({});
}

TEST(CountryTables, ASessionThatMayNotWriteHklmKeepsTheTable) {
    mv::testing::ScopedTestRoot root;
    mv::platform::set_session_administrator(false);
    set_ring_patterns({{"Fax", 4, {{800, 400}}}});
    EXPECT_EQ(save_ring_patterns(), -2);
    ChipDefinition chip;
    chip.id = 3;
    chip.changed = true;
    std::vector<ChipDefinition> chips{chip};
    EXPECT_EQ(save_hardware_chips(chips), -2);
    // The mark has to survive a failed save: save_hardware_chips writes only marked chips, so
    // without it a later save would skip this one.
    EXPECT_TRUE(chips[0].changed);
    // The right is given back for the tests that follow. The checks above are all EXPECTs, so a
    // failing one does not leave the test before this line.
    mv::platform::set_session_administrator(true);
    set_ring_patterns({});
}

// ---- Hardware chips -----------------------------------------------------------

TEST(CountryTables, ChipsAreSavedWhenChangedAndGivenAnId) {
    mv::testing::ScopedTestRoot root;
    ChipRegister r;
    r.address = 0x12;
    r.name = std::string(31, 'r');
    r.bits[0] = {"Ring", true, false};
    // Bit 0 is in use with default 0, and bit 7 is not in use with default 1. The two settings are
    // thus kept apart: mask() gives 0x01 and defaults() 0x80.
    r.bits[7] = {"Off", false, true};
    ChipDefinition a{5, "SLIC", "Porvent", 9, {r}, true};
    ChipDefinition unchanged{6, "Codec", "Kadrix", 0, {}, false};
    ChipDefinition no_id{0, "New Chip, 02", "Company", 0, {}, true};
    // One chip for each path through the save: changed with an id, unchanged, and changed with id
    // 0.
    std::vector<ChipDefinition> chips{a, unchanged, no_id};
    ASSERT_EQ(save_hardware_chips(chips), 0);
    EXPECT_FALSE(chips[0].changed);
    // Counts the whole list, although only chip 5 is written.
    EXPECT_EQ(get_dword(kChips, "NumChips"), 3u);
    EXPECT_EQ(get_text(kChips + "\\5", "Brand"), "Porvent");
    EXPECT_EQ(get_dword(kChips + "\\5", "ChipType"), 9u);
    EXPECT_EQ(get_dword(kChips + "\\5", "Reg00 ID"), 0x12u);
    EXPECT_EQ(get_dword(kChips + "\\5", "Reg00 Bit0 Enabled"), 1u);
    EXPECT_EQ(get_dword(kChips + "\\5", "Reg00 Bit7 DefVal"), 1u);
    EXPECT_EQ(get_text(kChips + "\\5", "Reg00 Bit7 Name"), "Off");
    // Chip 6 is skipped because it is not marked as changed, and the third chip because its id is
    // 0.
    EXPECT_FALSE(get_dword(kChips + "\\6", "NumRegs"));
    EXPECT_FALSE(get_dword(kChips + "\\0", "NumRegs"));
    auto back = chips_loaded();
    // The loader goes by the subkeys it finds: "NumChips" says 3, yet one chip comes back.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].registers[0].name, std::string(31, 'r'));  // read back unchanged
    EXPECT_EQ(back[0].registers[0].mask(), 0x01);
    EXPECT_EQ(back[0].registers[0].defaults(), 0x80);
    delete_chip_key(5);
    // The load still succeeds with an empty list, because the chips key itself remains; without
    // that key it would give -5.
    EXPECT_TRUE(chips_loaded().empty());
}

// ---- Standards ------------------------------------------------------------------

TEST(CountryTables, StandardsReadUndefinedWhereNoNameIsStored) {
    mv::testing::ScopedTestRoot root;
    // With no standards key at all the list is empty.
    EXPECT_TRUE(load_standard_definitions().empty());
    const std::string s3 = std::string(kStandardsKey) + "\\3";
    set_text(s3, "Name", "Ring Frequency");
    // Read in its low byte, which gives 2.
    set_dword(s3, "DefaultValue", 0x102);
    set_text(s3, "ValueName1", "25 Hz");
    auto defs = load_standard_definitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].id, 3);
    EXPECT_EQ(defs[0].default_value, 2);
    EXPECT_EQ(defs[0].value_names[0], "Undefined");
    EXPECT_EQ(defs[0].value_names[1], "25 Hz");
    // The highest value a BYTE can hold has a slot as well.
    EXPECT_EQ(defs[0].value_names[255], "Undefined");
    // Subkey 3 exists already and is only added to, so there are 256 in the end, one above the
    // limit.
    for (int i = 0; i < 256; ++i)
        set_dword(std::string(kStandardsKey) + "\\" + std::to_string(i), "DefaultValue", 0);
    EXPECT_TRUE(load_standard_definitions().empty());  // more than 255: none
}

// ---- Country presets and their reports ----------------------------------------

TEST(CountryTables, PresetsLoadOneCountryAndKeepTheRecordWithoutIt) {
    mv::testing::ScopedTestRoot root;
    // Numbers in value names are decimal, so this is address 18 and not 0x18.
    set_dword(kHardware + "\\44\\Chips\\1", "Reg 18 value", 0x105);
    set_dword(kHardware + "\\44\\Chips\\1", "Reg 18 Mask", 0x0F);
    set_dword(kHardware + "\\44\\Chips\\1", "Reg 3 value", 0xAA);  // no mask: 0
    set_dword(kHardware + "\\44\\Chips\\9", "Reg 254 value", 1);
    set_dword(kHardware + "\\44\\Chips\\9", "Reg 255 value", 1);  // past the addresses looked at
    set_dword(kHardware + "\\44\\Standards\\3", "StdValue", 7);
    // A standard's key is enough for an entry: without "StdValue" its value is 0.
    set_text(kHardware + "\\44\\Standards\\4", "Name", "no value");
    DevicePresets r;
    EXPECT_EQ(load_country_presets(nullptr, "44"), -2);
    EXPECT_EQ(load_country_presets(&r, nullptr), -2);
    ASSERT_EQ(load_country_presets(&r, "44"), 0);
    ASSERT_EQ(r.chips.size(), 2u);
    EXPECT_EQ(r.chips[0].id, 1);
    ASSERT_EQ(r.chips[0].registers.size(), 2u);
    // Address 3 comes first although it was written after 18.
    EXPECT_EQ(r.chips[0].registers[0].address, 3);
    EXPECT_EQ(r.chips[0].registers[0].mask, 0);
    EXPECT_EQ(r.chips[0].registers[1].value, 0x05);
    EXPECT_EQ(r.chips[1].registers.size(), 1u);
    ASSERT_EQ(r.standards.size(), 2u);
    EXPECT_EQ(r.standards[0].value, 7);
    EXPECT_EQ(r.standards[1].value, 0);
    // A country without presets, or a code that names another key, keeps it.
    for (const char* code : {"49", "", "44\\Chips", "..\\44"}) {
        EXPECT_EQ(load_country_presets(&r, code), 0) << code;
        // A load that finds nothing also returns 0, so only the record's contents show that it was
        // kept. "44\Chips" names a key that exists, and opening it would have emptied the record.
        EXPECT_EQ(r.chips.size(), 2u) << code;
    }
}

TEST(CountryTables, PresetRecordHoldsSixtyFourOfEach) {
    mv::testing::ScopedTestRoot root;
    // Ids run from 0 without gaps, so chips 0 to 63 are kept and chip 3 is found at index 3.
    for (int c = 0; c < 70; ++c)
        set_dword(kHardware + "\\1\\Chips\\" + std::to_string(c), "Reg 0 value", 1);
    // Chip 3 lies inside the kept range, so one load shows the register limit and the chip limit
    // together.
    for (int a = 0; a < 100; ++a)
        set_dword(kHardware + "\\1\\Chips\\3", reg::name("Reg %d value", a), 1);
    for (int s = 0; s < 80; ++s)
        set_dword(kHardware + "\\1\\Standards\\" + std::to_string(s), "StdValue", 1);
    DevicePresets r;
    ASSERT_EQ(load_country_presets(&r, "1"), 0);
    EXPECT_EQ(r.chips.size(), 64u);
    EXPECT_EQ(r.chips[3].registers.size(), 64u);
    EXPECT_EQ(r.standards.size(), 64u);
}

// Byte 5 tells the two kinds of report apart and byte 6 holds the address or the standard's id. In
// a register report bytes 7 and 8 are mask and value; in a standard report byte 7 is the value.
std::vector<std::uint8_t> preset_bytes(const Report& r) {
    return {r.begin() + 5, r.begin() + 9};
}

TEST(CountryTables, PresetReportsFollowTheDevicesChipList) {
    DevicePresets r;
    // A register is listed here as address, value, mask, but the report carries the mask before
    // the value: {0x12, 0x05, 0x0F} is sent as 0x12, 0x0F, 0x05.
    r.chips = {{1, {{0x12, 0x05, 0x0F}, {0x1FF, 0x80, 0xF0}}}, {2, {}}, {7, {{4, 1, 1}}}};
    r.standards = {{3, 7}, {9, 0}};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> device_chips;
        std::vector<std::vector<std::uint8_t>> bytes;  // 5 to 8 of each report
    };
    // Chip 2 is fitted but has no registers, so it adds no report. The last byte of each
    // standard's row is the value of the register sent just before the standards: 0x80 after chip
    // 1, 1 after chip 7, and 0 when no register was sent.
    const Case cases[] = {
        {"chips 1 and 2 fitted",
         {1, 2},
         {{1, 0x12, 0x0F, 0x05}, {1, 0xFF, 0xF0, 0x80}, {2, 3, 7, 0x80}, {2, 9, 0, 0x80}}},
        {"no chip list (product id 4): the standards only", {}, {{2, 3, 7, 0}, {2, 9, 0, 0}}},
        {"a chip listed twice sends twice",
         {7, 7},
         {{1, 4, 1, 1}, {1, 4, 1, 1}, {2, 3, 7, 1}, {2, 9, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reports = country_preset_reports(r, c.device_chips);
        // Checked with ASSERT because the loop below indexes both lists by the same position.
        ASSERT_EQ(reports.size(), c.bytes.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(preset_bytes(reports[i]), c.bytes[i]) << "report " << i;
            // Bytes 0 to 4 are filled once, before the first report, and have to be the same in
            // every copy. Byte 9 shows that nothing is written after byte 8.
            EXPECT_EQ(reports[i][0], 0);
            EXPECT_EQ(reports[i][1], 0x10);
            EXPECT_EQ(reports[i][2], 0x20);
            EXPECT_EQ(reports[i][3], 'E');
            EXPECT_EQ(reports[i][4], 8);
            EXPECT_EQ(reports[i][9], 0);
        }
    }
    int writes = 0;
    // Chip 1 gives two register reports and the record two standards, four in all. The writer
    // accepts the first and refuses the second, so two are never tried.
    EXPECT_EQ(send_country_presets(&r, std::vector<std::uint8_t>{1},
                                   [&](const Report&) { return ++writes < 2; }),
              -3);
    EXPECT_EQ(writes, 2);  // the sending stopped at the failed write
    EXPECT_EQ(send_country_presets(nullptr, {}, [](const Report&) { return true; }), -2);
}

// ---- TAPI location and the local country --------------------------------------

void seed_location(DWORD current, DWORD country) {
    // Each call also makes its location the current one, so seeding location 3 after location 2
    // changes which country is read.
    set_dword(kTapiLocationsKey, "CurrentID", current);
    set_dword(std::string(kTapiLocationsKey) + "\\Location" + std::to_string(current), "Country",
              country);
}

TEST(CountryTables, TheLocationsCountryIsTheCurrentLocations) {
    mv::testing::ScopedTestRoot root;
    // Filled beforehand so that an untouched buffer can be told from a written one.
    char text[8] = "keep";
    EXPECT_EQ(get_location_country(text), 0);
    EXPECT_STREQ(text, "keep");
    set_dword(kTapiLocationsKey, "CurrentID", 2);
    EXPECT_EQ(get_location_country(text), 0);                                   // no Location2
    set_text(std::string(kTapiLocationsKey) + "\\Location2", "Country", "44");  // wrong type
    EXPECT_EQ(get_location_country(text), 0);
    EXPECT_STREQ(text, "keep");
    // Writes a number over the text value of the same name, which makes location 2 valid.
    seed_location(2, 44);
    EXPECT_EQ(get_location_country(nullptr), 44);
    EXPECT_EQ(get_location_country(text), 44);
    EXPECT_STREQ(text, "44");
    seed_location(3, 123456789);  // cut to the text's 8 bytes
    EXPECT_EQ(get_location_country(text), 123456789);
    // Seven digits and the terminating null fill the 8 bytes; the returned number is not cut.
    EXPECT_STREQ(text, "1234567");
}

TEST(CountryTables, SettingTheLocalCountryLoadsItsTonesAndPresets) {
    mv::testing::ScopedTestRoot root;
    seed_tone("44", 1, 400, 200);
    set_dword(kHardware + "\\44\\Standards\\3", "StdValue", 7);
    set_dword(kHardware + "\\49\\Standards\\5", "StdValue", 1);
    EXPECT_EQ(set_local_country(nullptr), -3);
    // "49" has presets only and "44" has both, so this call shows that a missing tone table does
    // not change the result.
    EXPECT_EQ(set_local_country("49"), 0);  // no tones: the presets' result
    EXPECT_EQ(device_presets().standards[0].id, 5);
    EXPECT_EQ(set_local_country("44"), 0);
    EXPECT_EQ(tone_table_country(ToneTableKind::Local), "44");
    EXPECT_EQ(tone_table(ToneTableKind::Local).tones[0].name, "Dial");
    // The second load replaced the record of "49" instead of adding to it.
    EXPECT_EQ(device_presets().standards[0].id, 3);
    // The destination setter returns the tones' result, so a country without tones fails here
    // where the local setter gave 0.
    EXPECT_EQ(set_destination_country("1"), -3);
    EXPECT_EQ(tone_table_country(ToneTableKind::Destination), "");
    EXPECT_EQ(set_destination_country("44"), 0);
    EXPECT_EQ(tone_table_country(ToneTableKind::Destination), "44");

    // Match state goes at every detection start; the definitions stay.
    ToneTable t = tone_table(ToneTableKind::Local);
    EXPECT_EQ(t.tones[0].matches, 0);
    clear_international_tone_matches();
    // One pulse of 400/200 was seeded and the loader doubled it; the count of 2 shows that
    // clearing the matches left the definition alone.
    EXPECT_EQ(tone_table(ToneTableKind::Local).tones[0].pulse_count, 2);

    // The open sequence: the location's country, the destination cleared.
    seed_location(1, 44);
    // Loaded first, so that the empty country name at the end can only come from the open
    // sequence's clearing.
    set_destination_country("44");
    load_countries_at_open();
    EXPECT_EQ(tone_table_country(ToneTableKind::Local), "44");
    EXPECT_EQ(tone_table_country(ToneTableKind::Destination), "");
}

TEST(CountryTables, ACodeLongerThanSevenCharactersLoadsButIsNotStored) {
    mv::testing::ScopedTestRoot root;
    seed_tone("12345678", 1, 400, 0);
    ToneTable t;
    // A recognisable earlier code: it stays in place when the new one is too long, while the tones
    // are replaced.
    t.country = "1";
    ASSERT_EQ(load_tone_set(&t, "12345678"), 0);
    EXPECT_EQ(t.country, "1");
    EXPECT_EQ(t.tones[0].name, "Dial");
    // A code with path separators is refused, even where its last part names a country that
    // exists.
    EXPECT_EQ(load_tone_set(&t, "1\\..\\12345678"), -3);
    EXPECT_EQ(load_tone_set(&t, ""), -3);
}

// ---- Tone classes ---------------------------------------------------------------

TEST(CountryTables, ToneClassesAndTheirSubClasses) {
    auto classes = tone_classes();
    ASSERT_EQ(classes.size(), 16u);
    EXPECT_STREQ(classes[2].name, "Busy Tone");
    // Here the index is a position in the list; tone_class, used below, searches by this value
    // instead.
    EXPECT_EQ(classes[2].value, 107);
    EXPECT_STREQ(classes[2].sub_classes[3].name, "Busy II");
    EXPECT_EQ(classes[2].sub_classes[3].value, 3);
    EXPECT_STREQ(classes[15].name, "Costum Tone");
    EXPECT_EQ(classes[15].value, 517);
    EXPECT_STREQ(classes[15].sub_classes[3].name, "Costum 3");
    const ToneClass* sit = tone_class(160);
    // ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(sit, nullptr);
    EXPECT_STREQ(sit->sub_classes[0].name, "Operator Intercept or Vacant Circuit");
    // A sub-class value is not its index: here index 0 has value 1, while for "Busy II" both are
    // 3.
    EXPECT_EQ(sit->sub_classes[0].value, 1);
    // Texts are compared exactly, so the two spaces count.
    EXPECT_STREQ(tone_class(513)->sub_classes[7].name, "Operator Intervening  II");
    EXPECT_EQ(tone_class(515)->sub_classes.size(), 17u);
    EXPECT_EQ(tone_class(516)->sub_classes.size(), 15u);
    // An unknown value gives a null pointer, which callers have to check before use.
    EXPECT_EQ(tone_class(999), nullptr);
}

}  // namespace
