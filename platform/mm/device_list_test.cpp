// The device lists: driver entries, their order, the drivers' lifecycle and
// the capability records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/mm/mm_test_support.h"
#include "platform/sysinfo/os_version.h"

namespace mv::platform {
// It stands in OsClass's own namespace because GoogleTest finds PrintTo by argument-dependent
// lookup; in the unnamed namespace below it would not be found for this type.
void PrintTo(OsClass os, std::ostream* out) {
    *out << os_class_name(os);
}
}  // namespace mv::platform

namespace {

using mv::testing::kDriverA;
using mv::testing::kDriverB;
using mv::testing::mixer_name;
using mv::testing::MmTest;
using mv::testing::wave_in_name;
using mv::testing::wave_out_name;
using Names = std::vector<std::string>;

// The names the test drivers report: the letter is the driver, the digit the device's place within
// it, so an expected list shows both orders at once. These strings stand above kEntryCases because
// objects of one source file are initialised in order of definition, and the table copies them.
const std::string kOutA0 = "Test Wave Out A0";
// Driver A fills the whole name field of its second device without a
// terminator; the application gets the 31 characters that fit with one.
const std::string kOutA1 = "Test Wave Out A1 fills the name";
const std::string kOutB0 = "Test Wave Out B0";
const std::string kInA0 = "Test Wave In A0";
const std::string kInB0 = "Test Wave In B0 \xAE";  // U+00AE in 8-bit text
const std::string kMixerA = "Test Mixer A";

// The first count is what opens the drivers, so a test must write its entries before it calls this
// or either of the two helpers below.
Names wave_out_names() {
    Names names;
    for (UINT id = 0; id < waveOutGetNumDevs(); ++id) names.push_back(wave_out_name(id));
    return names;
}

Names wave_in_names() {
    Names names;
    for (UINT id = 0; id < waveInGetNumDevs(); ++id) names.push_back(wave_in_name(id));
    return names;
}

Names mixer_names() {
    Names names;
    for (UINT id = 0; id < mixerGetNumDevs(); ++id) names.push_back(mixer_name(id));
    return names;
}

// One set of entries and the device names expected from it, each list in id order starting at 0.
struct EntryCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Entry name and library, in the order they are written to the registry, which need not be the
    // order in which they are read.
    std::vector<std::pair<std::string, std::string>> entries;
    Names wave_out;
    Names wave_in;
    Names mixers;
};

// An entry's number decides the order, not the time of writing: with wave99 (B) written before
// wave7 (A), A's two outputs get ids 0 and 1 and B's gets 2. A wave entry brings in both outputs
// and inputs, while mixers need a mixer entry of their own. A library named twice counts at its
// first entry only. The names read are the bare kind and the numbers 1 to 99, so wave100 and
// mixer0 give nothing.
const EntryCase kEntryCases[] = {
    {"TwoDriversInEntryOrder",
     {{"wave", kDriverA}, {"wave1", kDriverB}, {"mixer", kDriverA}, {"mixer1", kDriverB}},
     {kOutA0, kOutA1, kOutB0},
     {kInA0, kInB0},
     {kMixerA}},
    {"EntryOrderNotLibraryOrder",
     {{"wave", kDriverB}, {"wave1", kDriverA}, {"mixer", kDriverA}},
     {kOutB0, kOutA0, kOutA1},
     {kInB0, kInA0},
     {kMixerA}},
    {"NumberedEntriesAfterGaps",
     {{"wave99", kDriverB}, {"wave7", kDriverA}, {"mixer42", kDriverA}},
     {kOutA0, kOutA1, kOutB0},
     {kInA0, kInB0},
     {kMixerA}},
    {"MissingLibrariesAndEmptyEntriesPassedOver",
     {{"wave", "missing.dll"}, {"wave1", ""}, {"wave2", kDriverB}, {"mixer", "missing.dll"}},
     {kOutB0},
     {kInB0},
     {}},
    {"LibraryAtTwoEntriesListedOnce",
     {{"wave", kDriverA},
      {"wave1", kDriverB},
      {"wave2", kDriverA},
      {"mixer", kDriverA},
      {"mixer1", kDriverA}},
     {kOutA0, kOutA1, kOutB0},
     {kInA0, kInB0},
     {kMixerA}},
    {"LibraryWithoutMixerEntryPointHasNoMixers",
     {{"mixer", kDriverB}, {"mixer1", kDriverA}},
     {},
     {},
     {kMixerA}},
    {"WaveEntriesGiveNoMixers", {{"wave", kDriverA}}, {kOutA0, kOutA1}, {kInA0}, {}},
    {"EntryNumbersStopAt99", {{"wave100", kDriverA}, {"mixer0", kDriverA}}, {}, {}, {}},
};

// Without this a failing case would be printed as the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.name;
}

class DriverEntryTest : public MmTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DriverEntryTest, ListsTheDevicesOfTheEntries) {
    // All the entries go in before the first list is asked for, since that question opens the
    // drivers.
    for (const auto& [name, value] : GetParam().entries) set_registry_entry(name, value);
    EXPECT_EQ(wave_out_names(), GetParam().wave_out);
    EXPECT_EQ(wave_in_names(), GetParam().wave_in);
    EXPECT_EQ(mixer_names(), GetParam().mixers);
}

INSTANTIATE_TEST_SUITE_P(Entries, DriverEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 95/98 list the drivers in system.ini, the NT family in the registry.
class EntrySourceTest : public MmTest,
                        public ::testing::WithParamInterface<mv::platform::OsClass> {};

// The two sources name different drivers, so the device names tell which one was read. A mix of
// both would show as well, as three outputs instead of A's two or B's one.
TEST_P(EntrySourceTest, ReadsTheEntriesWhereTheOsKeepsThem) {
    set_os(GetParam());
    set_registry_entry("wave", kDriverA);
    set_ini_entry("wave", kDriverB);
    set_ini_entry("mixer", kDriverA);
    if (mv::platform::os_is_nt(GetParam())) {
        EXPECT_EQ(wave_out_names(), (Names{kOutA0, kOutA1}));
        // Only system.ini has a mixer entry, so an empty list shows that the NT family does not
        // fall back to that file.
        EXPECT_EQ(mixer_names(), Names{});
    } else {
        EXPECT_EQ(wave_out_names(), Names{kOutB0});
        EXPECT_EQ(mixer_names(), Names{kMixerA});
    }
}

INSTANTIATE_TEST_SUITE_P(OsClasses, EntrySourceTest,
                         ::testing::Values(mv::platform::OsClass::Win95,
                                           mv::platform::OsClass::Win98, mv::platform::OsClass::NT4,
                                           mv::platform::OsClass::XP),
                         [](const auto& info) {
                             return std::string("Win") + mv::platform::os_class_name(info.param);
                         });

// The number after DRV_LOAD or DRV_FREE is the count of wave-out devices the driver is given when
// it asks during that message. A loads first and sees 0; B loads once A is open and sees A's 2.
const Names kOpenLines = {"A DRV_LOAD 0", "A DRV_ENABLE", "A DRV_OPEN",
                          "B DRV_LOAD 2", "B DRV_ENABLE", "B DRV_OPEN"};
// A closing driver sees no devices (and loads none again).
const Names kCloseLines = {"B DRV_CLOSE", "B DRV_DISABLE", "B DRV_FREE 0",
                           "A DRV_CLOSE", "A DRV_DISABLE", "A DRV_FREE 0"};

TEST_F(MmTest, DriversOpenAtFirstUseOnceAndCloseInReverseOrder) {
    use_both_drivers();
    // Writing the entries loads nothing: the log is still empty and A's library is not in the
    // process.
    EXPECT_EQ(driver_log(), Names{});
    EXPECT_EQ(GetModuleHandle(kDriverA), 0u);

    // B's DRV_LOAD asks for the wave-out devices and sees A's two.
    EXPECT_EQ(waveOutGetNumDevs(), 3u);
    EXPECT_EQ(driver_log(), kOpenLines);
    EXPECT_EQ(mixerGetNumDevs(), 1u);
    EXPECT_EQ(waveInGetNumDevs(), 2u);
    // The mixer and wave-in counts add no lines, because a driver opened for its wave entry is
    // used again for its mixer entry.
    EXPECT_EQ(driver_log(), kOpenLines);

    mv::platform::close_installed_drivers();
    Names all = kOpenLines;
    // The log is never cleared in between, so the closing lines are expected after the opening
    // ones. B, opened last, is closed first.
    all.insert(all.end(), kCloseLines.begin(), kCloseLines.end());
    EXPECT_EQ(driver_log(), all);
    EXPECT_EQ(GetModuleHandle(kDriverA), 0u);
    EXPECT_EQ(GetModuleHandle(kDriverB), 0u);
}

TEST_F(MmTest, DriversCloseWhenTheProcessEnds) {
    use_both_drivers();
    // The parent makes no device call, so the drivers are opened, and later closed, by the child
    // alone.
    pid_t child = mv::testing::start_child([]() -> int {
        int devices = static_cast<int>(waveOutGetNumDevs());
        std::exit(devices == 3 ? 0 : 1);  // a normal end: the exit hooks run
    });
    // The log is read only after the child has ended, since the closing lines are written during
    // its exit. Status 0 also says that the child saw all 3 outputs.
    ASSERT_EQ(mv::testing::wait_child(child), 0);
    Names all = kOpenLines;
    all.insert(all.end(), kCloseLines.begin(), kCloseLines.end());
    EXPECT_EQ(driver_log(), all);
}

// A driver that refuses DRV_OPEN gets DRV_DISABLE and DRV_FREE but no DRV_CLOSE, as nothing was
// opened. The refusal is not remembered, so A's mixer entry loads it afresh. By then B's single
// output is listed, which is why A's second round logs 1 where the first logged 0.
TEST_F(MmTest, DriverRefusingTheOpenIsLeftOutAndFreed) {
    setenv("MV_TESTDRV_REFUSE_OPEN", "A", 1);
    use_both_drivers();
    EXPECT_EQ(wave_out_names(), Names{kOutB0});
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    // Refused at its wave entry, and again at its mixer entry.
    EXPECT_EQ(driver_log(),
              (Names{"A DRV_LOAD 0", "A DRV_ENABLE", "A DRV_OPEN", "A DRV_DISABLE", "A DRV_FREE 0",
                     "B DRV_LOAD 0", "B DRV_ENABLE", "B DRV_OPEN", "A DRV_LOAD 1", "A DRV_ENABLE",
                     "A DRV_OPEN", "A DRV_DISABLE", "A DRV_FREE 1"}));
    EXPECT_EQ(GetModuleHandle(kDriverA), 0u);
}

TEST_F(MmTest, CapabilityRecordsAreCutToTheCallersSize) {
    use_both_drivers();
    WAVEOUTCAPS caps;
    // A filler that is not zero lets the test tell bytes left alone from bytes cleared.
    std::memset(&caps, 'x', sizeof caps);
    // Eight bytes hold just wMid (2), wPid (2) and vDriverVersion (4), so the cut falls right
    // before szPname.
    ASSERT_EQ(waveOutGetDevCaps(0, &caps, 8), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wMid, 1);
    EXPECT_EQ(caps.wPid, 0x10);
    EXPECT_EQ(caps.vDriverVersion, 0x0100u);
    EXPECT_EQ(caps.szPname[0], 'x');  // past the size: untouched

    ASSERT_EQ(waveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwFormats, WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16);
    EXPECT_EQ(caps.dwSupport, WAVECAPS_VOLUME);

    MIXERCAPS mixer{};
    ASSERT_EQ(mixerGetDevCaps(0, &mixer, sizeof mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(mixer.cDestinations, 1u);
    EXPECT_EQ(mixer.wPid, 0x30);
}

TEST_F(MmTest, CapabilityRequestsForNoDeviceAreRefused) {
    // With both drivers there are 3 outputs, 2 inputs and 1 mixer, so the ids 3, 2 and 1 below are
    // the first ones past the end.
    use_both_drivers();
    WAVEOUTCAPS out{};
    WAVEINCAPS in{};
    MIXERCAPS mixer{};
    struct Case {
        const char* what;
        MMRESULT result;
        MMRESULT expected;
    };
    // The calls run while this table is built; the loop only compares. Small values and the
    // mapper, in its 32-bit and its widened form, are judged as ids, other values as handles,
    // hence the two different errors. 0x100000000 would become 0, a device that exists, if it were
    // cut to 32 bits, so MMSYSERR_INVALHANDLE shows that the full width is checked.
    const Case cases[] = {
        {"wave-out id past the last", waveOutGetDevCaps(3, &out, sizeof out), MMSYSERR_BADDEVICEID},
        {"wave-in id past the last", waveInGetDevCaps(2, &in, sizeof in), MMSYSERR_BADDEVICEID},
        {"mixer id past the last", mixerGetDevCaps(1, &mixer, sizeof mixer), MMSYSERR_BADDEVICEID},
        {"the wave mapper", waveOutGetDevCaps(WAVE_MAPPER, &out, sizeof out), MMSYSERR_BADDEVICEID},
        {"the wave mapper widened", waveInGetDevCaps(static_cast<UINT_PTR>(-1), &in, sizeof in),
         MMSYSERR_BADDEVICEID},
        {"a handle never opened", waveOutGetDevCaps(0x12345678, &out, sizeof out),
         MMSYSERR_INVALHANDLE},
        {"a value no handle can have", waveOutGetDevCaps(0x100000000ull, &out, sizeof out),
         MMSYSERR_INVALHANDLE},
        {"no record", waveOutGetDevCaps(0, nullptr, sizeof out), MMSYSERR_INVALPARAM},
        {"no record for a mixer", mixerGetDevCaps(0, nullptr, sizeof mixer), MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace
