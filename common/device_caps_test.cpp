/*
 * Checks the capability bit constants, their name tables, the wizard's listing, the masking of
 * line bits and the record decoders and encoders. Two tables pair each constant with its own
 * identifier in bit order, and the listing is run on one bit at a time to tie constant, slot and
 * printed name together. The other tests mostly walk local case tables of inputs and expected
 * results. Records are decoded in both byte orders at several lengths, then encoded and decoded
 * back, with one USB record also compared byte by byte.
 */
#include "common/device_caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/test_root.h"

using namespace mv;

namespace {

// GoogleTest builds a new fixture for each TEST_F, so every test here gets its own ScopedTestRoot,
// constructed before the body and destroyed after it.
class DeviceCapsTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root;
};

// An entry's index in the tables below is its bit number, so the order of entries matters.
struct NamedBit {
    DWORD value;
    const char* name;
};
// The # operator turns the argument into text as it is spelled, so NAMED(CAPS_RINGER) gives the
// value 0x04000000 and the name "CAPS_RINGER". Renaming a constant therefore changes the expected
// text too, and the test fails until the name table follows.
#define NAMED(bit) \
    NamedBit {     \
        bit, #bit  \
    }

// Every named bit with its identifier: the wizard prints the identifier of the
// bit's slot, so a slot out of step with its constant prints the wrong name.
const NamedBit kCapsBits[] = {
    NAMED(CAPS_HAS_PHONE),
    NAMED(CAPS_CONTROLS_PHONE),
    NAMED(CAPS_HAS_LINE),
    NAMED(CAPS_CONTROLS_LINE),
    NAMED(CAPS_HAS_HEADSET_1),
    NAMED(CAPS_CONTROLS_HEADSET_1),
    NAMED(CAPS_HAS_HEADSET_2),
    NAMED(CAPS_CONTROLS_HEADSET_2),
    NAMED(CAPS_HAS_MIC),
    NAMED(CAPS_CONTROLS_MIC),
    NAMED(CAPS_HAS_SPEAKER),
    NAMED(CAPS_CONTROLS_SPEAKER),
    NAMED(CAPS_CAN_DIAL_DTMF),
    NAMED(CAPS_CAN_DIAL_PULSE),
    NAMED(CAPS_CAN_ANALIZE_LINE),
    NAMED(CAPS_REMOTE_DTMF_DETECT),
    NAMED(CAPS_LOCAL_DTMF_DETECT),
    NAMED(CAPS_REMOTE_PULSE_DETECT),
    NAMED(CAPS_LOCAL_PULSE_DETECT),
    NAMED(CAPS_HANDSET_STATUS),
    NAMED(CAPS_HEADSET_1_STATUS),
    NAMED(CAPS_HEADSET_2_STATUS),
    NAMED(CAPS_CAN_FLASH_OFF_HOOK),
    NAMED(CAPS_CALLER_ID),
    NAMED(CAPS_AUDIO_IN),
    NAMED(CAPS_AUDIO_OUT),
    NAMED(CAPS_RINGER),
    NAMED(CAPS_RING_DETECTION),
    NAMED(CAPS_BUZZER),
    NAMED(CAPS_CONTROL_RING_FREQ),
    NAMED(CAPS_CAN_GENERATE_TONES),
    NAMED(CAPS_HAS_EXT_CAPS),
};

// Only bits 0 to 18 appear, as the unnamed bits have no constant to pair with.
const NamedBit kExtBits[] = {
    NAMED(CAPS_EXT_CAN_MUTE_AUDIO_TO_LINE),
    NAMED(CAPS_EXT_SWITCH_PHONE_HEADSET),
    NAMED(CAPS_EXT_CAN_HOLD_WITHOUT_PBX),
    NAMED(CAPS_EXT_CONTROLS_DAA_IMPEDANCE),
    NAMED(CAPS_EXT_DETECT_EXTENDED_TONES),
    NAMED(CAPS_EXT_CONTROLS_PROGRESS_TONE_VOLUME),
    NAMED(CAPS_EXT_VOICE_AND_CALL_PROGRESS),
    NAMED(MASK_EXT_DOES_NOT_HAVE_SLIC),
    NAMED(CAPS_EXT_CAN_MUTE_AUDIO_FROM_LINE),
    NAMED(MASK_EXT_CAN_SET_TIMES_FOR_FLASH),
    NAMED(CAPS_EXT_KEYPAD_CONFIGURATION_0),
    NAMED(CAPS_EXT_KEYPAD_CONFIGURATION_1),
    NAMED(CAPS_EXT_KEYPAD_CONFIGURATION_2),
    NAMED(MASK_EXT_CAN_SWITCH_HANDSET_HOOK),
    NAMED(MASK_EXT_DETECTS_LOOP_CURRENT_DROP),
    NAMED(MASK_EXT_CAN_DO_ECHO_CANCELLATION),
    NAMED(MASK_EXT_DETECTS_SIT),
    NAMED(MASK_EXT_CIDCW_SEPERATE_EVENT),
    NAMED(MASK_EXT_RINGER_MELODIES),
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(DeviceCapsTest, EveryBitListsUnderItsOwnIdentifier) {
    // A table with a missing or extra entry stops the build here, before the loops could skip a
    // bit unnoticed.
    static_assert(std::size(kCapsBits) == CAPS_NAME_COUNT);
    static_assert(std::size(kExtBits) == 19);
    for (std::size_t n = 0; n < std::size(kCapsBits); ++n) {
        SCOPED_TRACE(kCapsBits[n].name);
        EXPECT_EQ(kCapsBits[n].value, DWORD{1} << n);
        // With a single bit set, its name is the first line and the two hex lines follow, so
        // front() is the name under test.
        EXPECT_EQ(caps_listing_lines(kCapsBits[n].value, 0).front(), kCapsBits[n].name);
    }
    for (std::size_t n = 0; n < std::size(kExtBits); ++n) {
        SCOPED_TRACE(kExtBits[n].name);
        EXPECT_EQ(kExtBits[n].value, DWORD{1} << n);
        // The capability word is 0 so that no name from the first table comes ahead of the
        // extended one.
        EXPECT_EQ(caps_listing_lines(0, kExtBits[n].value).front(), kExtBits[n].name);
    }
}

TEST_F(DeviceCapsTest, NameTablesHaveFixedSlotsAndEmptyUnnamedBits) {
    static_assert(sizeof caps_names == 32 * 100);
    static_assert(sizeof caps_ext_names == 24 * 100);
    // Binding by reference keeps each slot a char array within the table, with no copy made.
    for (const auto& slot : caps_names) {
        EXPECT_GT(strnlen(slot, CAPS_NAME_SLOT), 0u);
        // strnlen returns the full slot size when it finds no terminator, so this also proves that
        // each text ends inside its slot.
        EXPECT_LT(strnlen(slot, CAPS_NAME_SLOT), CAPS_NAME_SLOT);
    }
    for (std::size_t n = 0; n < CAPS_EXT_NAME_COUNT; ++n) {
        std::size_t len = strnlen(caps_ext_names[n], CAPS_NAME_SLOT);
        EXPECT_LT(len, CAPS_NAME_SLOT);
        // Comparing two truth values checks both directions: slots 0 to 18 must have a name and
        // slots 19 to 23 must not.
        EXPECT_EQ(len == 0, n >= 19) << "slot " << n;
    }
}

TEST_F(DeviceCapsTest, ListingLines) {
    struct Case {
        const char* what;
        DWORD caps, ext;
        Lines lines;
    };
    // The second case sets its bits out of order to show that the listing follows bit number: bits
    // 31, 26 and 0 make 84000001 and print as 0, 26, 31. The last case sets bits 19 to 31, of
    // which five give empty lines and the upper eight appear only in the hex line.
    const Case cases[] = {
        {"nothing known",
         0,
         0,
         {"H/W Capabilities word=00000000", "H/W Ext. Capabilities word=00000000"}},
        {"ascending bits, then the two words",
         CAPS_HAS_EXT_CAPS | CAPS_RINGER | CAPS_HAS_PHONE,
         MASK_EXT_RINGER_MELODIES | CAPS_EXT_CAN_MUTE_AUDIO_TO_LINE,
         {"CAPS_HAS_PHONE", "CAPS_RINGER", "CAPS_HAS_EXT_CAPS", "CAPS_EXT_CAN_MUTE_AUDIO_TO_LINE",
          "MASK_EXT_RINGER_MELODIES", "H/W Capabilities word=84000001",
          "H/W Ext. Capabilities word=00040001"}},
        {"extended word listed without CAPS_HAS_EXT_CAPS",
         CAPS_HAS_LINE,
         MASK_EXT_DETECTS_SIT,
         {"CAPS_HAS_LINE", "MASK_EXT_DETECTS_SIT", "H/W Capabilities word=00000004",
          "H/W Ext. Capabilities word=00010000"}},
        {"unnamed bits 19 to 23 give empty lines, bits above 23 none",
         0,
         0xFFF80000,
         {"", "", "", "", "", "H/W Capabilities word=00000000",
          "H/W Ext. Capabilities word=fff80000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(caps_listing_lines(c.caps, c.ext), c.lines);
    }
}

TEST_F(DeviceCapsTest, ListingOfEveryBit) {
    Lines lines = caps_listing_lines(0xFFFFFFFF, CAPS_EXT_WORD_BITS);
    // ASSERT ends the test on a wrong size, because the indexing below would otherwise read past
    // the end.
    ASSERT_EQ(lines.size(), 32u + 24u + 2u);
    EXPECT_EQ(lines[14], "CAPS_CAN_ANALIZE_LINE");
    EXPECT_EQ(lines[32 + 17], "MASK_EXT_CIDCW_SEPERATE_EVENT");
    for (std::size_t n = 32 + 19; n < 32 + 24; ++n) EXPECT_EQ(lines[n], "") << n;
    EXPECT_EQ(lines[56], "H/W Capabilities word=ffffffff");
    EXPECT_EQ(lines[57], "H/W Ext. Capabilities word=00ffffff");
}

TEST_F(DeviceCapsTest, LineBitsAreClearedOnlyWithoutALine) {
    struct Case {
        DWORD caps;
        bool line;
        DWORD reported;
    };
    // The IP client word 0x0F8DF00D ANDed with 0xFF3D0FF3 leaves 0x0F0D0001, the eight bits
    // spelled out in the third case. The headset case shows that bits unrelated to the line
    // survive while caller ID goes.
    const Case cases[] = {
        {0xFFFFFFFF, true, 0xFFFFFFFF},
        {0xFFFFFFFF, false, 0xFF3D0FF3},
        {CAPS_WORD_IP_CLIENT, false,
         CAPS_HAS_PHONE | CAPS_LOCAL_DTMF_DETECT | CAPS_LOCAL_PULSE_DETECT | CAPS_HANDSET_STATUS |
             CAPS_AUDIO_IN | CAPS_AUDIO_OUT | CAPS_RINGER | CAPS_RING_DETECTION},
        {CAPS_LINE_BITS, false, 0},
        {CAPS_HAS_HEADSET_1 | CAPS_CALLER_ID, false, CAPS_HAS_HEADSET_1},
        {0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caps_word_for_clients(c.caps, c.line), c.reported)
            << std::hex << c.caps << " line " << c.line;
}

TEST_F(DeviceCapsTest, RecordsInBothByteOrders) {
    const BYTE rec[8] = {0x01, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00, 0x05};
    // All bytes differ, so a swapped or misplaced byte changes the result. The ninth byte is there
    // only for the overlong record.
    const BYTE full[9] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
    struct Case {
        const char* what;
        const BYTE* data;
        std::size_t length;
        DeviceCaps serial, usb;
    };
    // An empty {} expects all three fields to be 0. The null case claims a length of 8, so it
    // passes only if the pointer is tested as well as the length.
    const Case cases[] = {
        {"the same 8 bytes", rec, 8, {0x01000080, 0x000005, 0x10}, {0x80000001, 0x000010, 5}},
        {"all bytes distinct", full, 8, {0x12345678, 0xBCDEF0, 0x9A}, {0x78563412, 0xDEBC9A, 0xF0}},
        {"9 bytes: word only", full, 9, {0x12345678, 0, 0}, {0x78563412, 0, 0}},
        {"6 bytes: word only", full, 6, {0x12345678, 0, 0}, {0x78563412, 0, 0}},
        {"5 bytes: word only", full, 5, {0x12345678, 0, 0}, {0x78563412, 0, 0}},
        {"4 bytes: word only", full, 4, {0x12345678, 0, 0}, {0x78563412, 0, 0}},
        {"3 bytes: nothing", full, 3, {}, {}},
        {"empty", full, 0, {}, {}},
        {"null data", nullptr, 8, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_caps_record_serial(c.data, c.length), c.serial);
        EXPECT_EQ(decode_caps_record_usb(c.data, c.length), c.usb);
    }
}

TEST_F(DeviceCapsTest, EncodedRecordsDecodeBack) {
    // The values stay within the bits a record carries, 24 for the extended word and 8 for the
    // build; anything above would be dropped and fail the comparison.
    const DeviceCaps values[] = {{0x80000001, 0x000010, 5}, {0xFFFFFFFF, 0xFFFFFF, 0xFF}, {}};
    for (const DeviceCaps& v : values) {
        BYTE serial[CAPS_RECORD_SIZE], usb[CAPS_RECORD_SIZE];
        encode_caps_record_serial(v, serial);
        encode_caps_record_usb(v, usb);
        EXPECT_EQ(decode_caps_record_serial(serial, sizeof serial), v);
        EXPECT_EQ(decode_caps_record_usb(usb, sizeof usb), v);
    }
    // A round trip would still pass if encoder and decoder shared the same wrong order, so the USB
    // layout is also checked against fixed bytes.
    BYTE usb[CAPS_RECORD_SIZE];
    encode_caps_record_usb({0x80000001, 0x000010, 5}, usb);
    const BYTE expected[8] = {0x01, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00, 0x05};
    EXPECT_EQ(std::memcmp(usb, expected, 8), 0);
}
