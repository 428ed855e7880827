/*
 * Checks the digit conversions with tables of edge cases and over whole ranges: each code below
 * 0x100 is folded, and the sixteen event values are taken to characters and back, and on to
 * sub-codes.
 */
#include "common/dtmf_digits.h"

#include <gtest/gtest.h>

#include "common/device_event_codes.h"

namespace mv {
namespace {

TEST(DigitFolding, FoldsDigitCodesAndPassesTheRest) {
    struct Case {
        DWORD code, parameter;
        FoldedEvent folded;
    };
    // The rows sit on the edges of both ranges: 0x4F is the last DTMF code, 0x50 the first pulse
    // code, 0x59 the last one. The parameters 77 and 3 must give way to the digit.
    const Case cases[] = {
        {0x40, 0, {64, 0}},           {0x45, 77, {64, 5}},
        {0x4F, 0, {64, 15}},          {0x50, 0, {80, 0}},
        {0x59, 3, {80, 9}},           {0x5A, 0, {0x5A, 0}},  // volume down
        {0x5F, 0x8005, {95, 0x8005}},                        // DTMF end keeps its parameter
        {0x3F, 1, {0x3F, 1}},         {118, 0x20004, {118, 0x20004}},
        {0x1065, 9, {0x1065, 9}},  // system codes are not digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold_digit_event(c.code, c.parameter), c.folded) << "code " << c.code;
}

TEST(DigitFolding, EveryRawDigitFoldsIntoItsRange) {
    for (DWORD code = 0; code < 0x100; ++code) {
        // 0xABCD is no digit, so a parameter kept by a folded code or lost by another one shows in
        // the comparison.
        const FoldedEvent f = fold_digit_event(code, 0xABCD);
        FoldedEvent expected{code, 0xABCD};
        if (code >= 0x40 && code <= 0x4F) expected = {64, code - 0x40};
        if (code >= 0x50 && code <= 0x59) expected = {80, code - 0x50};
        EXPECT_EQ(f, expected) << code;
    }
}

TEST(DigitValues, EventDigitsAndDialSubcodesNumberTheKeysDifferently) {
    EXPECT_EQ(event_digit_char(0), '0');
    EXPECT_EQ(event_digit_char(9), '9');
    EXPECT_EQ(event_digit_char(10), 'A');
    EXPECT_EQ(event_digit_char(13), 'D');
    EXPECT_EQ(event_digit_char(14), '*');
    EXPECT_EQ(event_digit_char(15), '#');
    EXPECT_EQ(event_digit_char(16), 0);

    struct Case {
        char c;
        std::optional<DWORD> subcode;
    };
    // '.' shares sub-code 10 with '*', lower case counts as upper case, and '@' gives nothing here
    // although command 140 has a sub-code for it.
    const Case cases[] = {
        {'0', 0},           {'9', 9},  {'*', 10}, {'.', 10},           {'#', 11},
        {'A', 12},          {'D', 15}, {'b', 13}, {'E', std::nullopt}, {',', std::nullopt},
        {'@', std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(dial_subcode_for_char(c.c), c.subcode) << c.c;
    EXPECT_EQ(pulse_subcode_for_char('0'), 16u);
    EXPECT_EQ(pulse_subcode_for_char('9'), 25u);
    EXPECT_EQ(pulse_subcode_for_char('*'), std::nullopt);
}

TEST(DigitValues, EveryEventKeyRoundTripsThroughItsDialSubcode) {
    // A key pressed on the set and redialled keeps its meaning, never 0.
    for (DWORD v = 0; v < 16; ++v) {
        const auto sub = dial_subcode_for_char(event_digit_char(v));
        ASSERT_TRUE(sub.has_value()) << v;
        if (v >= 10) {
            EXPECT_NE(*sub, 0u) << v;
        }
        // The literal lists the keys in sub-code order: value 14 is '*', its sub-code is 10, and
        // position 10 holds '*' again.
        EXPECT_EQ(event_digit_char(v), "0123456789*#ABCD"[*sub]) << v;
    }
}

TEST(DigitValues, CharactersOfTheSettingsAsEventValues) {
    struct Case {
        char c;
        DWORD value;
    };
    // '!' and 'S' are not keys, so they come back as their own character codes.
    const Case cases[] = {{'0', 0},  {'7', 7},  {'A', 10}, {'D', 13},
                          {'*', 14}, {'#', 15}, {'!', 33}, {'S', 'S'}};
    for (const Case& c : cases) EXPECT_EQ(event_digit_value(c.c), c.value) << c.c;
    for (DWORD v = 0; v < 16; ++v) EXPECT_EQ(event_digit_value(event_digit_char(v)), v);
}

TEST(DigitOrigin, SplitsTheOriginBits) {
    EXPECT_EQ(split_digit_origin(0x8005), (DigitWithOrigin{5, 1}));
    EXPECT_EQ(split_digit_origin(0x1000F), (DigitWithOrigin{15, 2}));
    EXPECT_EQ(split_digit_origin(7), (DigitWithOrigin{7, 0}));
    // 0x7FFF fills the digit mask without reaching bit 15, so the origin stays unknown.
    EXPECT_EQ(split_digit_origin(0x7FFF), (DigitWithOrigin{0x7FFF, 0}));
}

}  // namespace
}  // namespace mv
