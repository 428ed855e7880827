/*
 * Checks the request records field by field, without the USB library. A table of request texts
 * covers the splitting, the flags and the date fallback; further tests cover cut fields, the
 * settings' effect, message waiting and the exact log lines. The tests that depend on a fallback
 * date set now_date themselves, so their results do not follow the clock.
 */
#include "hidden/services/caller_id_request.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mv::hidden {
namespace {

namespace f = cid_flag;

// Built from the stored length, so a wrong number_length shows up as a wrong string.
std::string number_of(const CallerIdRequest& r) {
    return std::string(r.number, r.number_length);
}
std::string name_of(const CallerIdRequest& r) {
    return std::string(r.name, r.name_length);
}
// The record keeps no length for the date, so the whole field is compared.
std::string date_of(const CallerIdRequest& r) {
    return std::string(r.date, sizeof r.date);
}

// One request text with the flags and fields it must give; the fields hold what the record stores,
// after cutting and fallback.
struct TextCase {
    const char* text;
    std::uint8_t flags;
    const char* number;
    const char* date;
    const char* name;
};

TEST(CallerIdRequestTest, RequestTextsGiveTheirFieldsAndFlags) {
    const TextCase cases[] = {
        // The ring before the message is the setting's unless the text says.
        {"5551234|01021530|JOHN", f::kRing | f::kNumber | f::kDate | f::kName, "5551234",
         "01021530", "JOHN"},
        {"*-*5551234|0102|JOHN", f::kNumber | f::kDate | f::kName, "5551234", "12312359", "JOHN"},
        {"*+*5551234", f::kRing | f::kNumber | f::kDate, "5551234", "12312359", ""},
        {"P||", f::kRing | f::kNumber | f::kPrivate | f::kDate, "P", "12312359", ""},
        {"o|01021530", f::kRing | f::kNumber | f::kOutOfArea | f::kDate, "o", "01021530", ""},
        {"OO||", f::kRing | f::kNumber | f::kDate, "OO", "12312359", ""},
        {"", f::kRing | f::kDate, "", "12312359", ""},
        {"||NAME|extra", f::kRing | f::kDate | f::kName, "", "12312359", "NAME"},
        // A date of more than 8 characters is cut to its first 8.
        {"1|0102153099", f::kRing | f::kNumber | f::kDate, "1", "01021530", ""},
    };
    CallerIdSettings settings;
    // Differs from the default "01010000", so a row that expects it proves that the settings' date
    // was used.
    settings.now_date = "12312359";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CallerIdRequest r = make_caller_id_request(c.text, false, settings);
        // Compares the whole flag set, so an unexpected extra flag fails as well. "OO||" shows
        // that only a single letter marks a number out of area.
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(number_of(r), c.number);
        EXPECT_EQ(date_of(r), c.date);
        EXPECT_EQ(name_of(r), c.name);
        // Mode and options are 0 because mdmf is false by default and the line is passed as on
        // hook.
        EXPECT_EQ(r.mode, 0);
        EXPECT_EQ(r.options, 0);
        EXPECT_EQ(r.level, 16000);
    }
}

TEST(CallerIdRequestTest, LongFieldsAreCutAndTheRestStaysZero) {
    // Both texts exceed the limit of 50, and the name must still be found after the 30 surplus
    // digits of the number.
    const std::string long_number(80, '7');
    const std::string long_name(60, 'N');
    const CallerIdRequest r =
        make_caller_id_request(long_number + "|01021530|" + long_name, false, {});
    EXPECT_EQ(r.number_length, 50);
    EXPECT_EQ(r.name_length, 50);
    EXPECT_EQ(number_of(r), std::string(50, '7'));
    EXPECT_EQ(name_of(r), std::string(50, 'N'));

    const CallerIdRequest s = make_caller_id_request("12|01021530|AB", false, {});
    // The two-character fields end at index 1, so each byte from index 2 on must still hold the
    // zero it was created with.
    for (std::size_t i = 2; i < sizeof s.number; ++i) EXPECT_EQ(s.number[i], 0) << i;
    for (std::size_t i = 2; i < sizeof s.name; ++i) EXPECT_EQ(s.name[i], 0) << i;
}

TEST(CallerIdRequestTest, SettingsAndHookStateGoIntoTypeOptionsAndLevel) {
    CallerIdSettings settings;
    // Each setting here is moved off its default, so a value that was not carried over cannot pass
    // by chance.
    settings.ring_first = false;
    settings.mdmf = true;
    settings.level = 12345;
    const CallerIdRequest r = make_caller_id_request("5551234|01021530|JOHN", true, settings);
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.flags & f::kRing, 0);
    EXPECT_EQ(r.options, cid_option::kCallWaiting);
    EXPECT_EQ(r.level, 12345);
    // The text's prefix turns the ring on although the setting has it off.
    EXPECT_EQ(make_caller_id_request("*+*1", true, settings).flags & f::kRing, f::kRing);
}

TEST(CallerIdRequestTest, MessageWaitingIsMdmfWithItsState) {
    CallerIdSettings settings;
    settings.ring_first = false;
    const CallerIdRequest on = make_message_waiting_request(true, false, settings);
    EXPECT_EQ(on.mode, 1);
    EXPECT_EQ(on.message_waiting, 0xFF);
    // Equality, not a bit test: with the ring off, no number, date or name flag may appear.
    EXPECT_EQ(on.flags, f::kMessageWaiting);
    const CallerIdRequest off = make_message_waiting_request(false, false, settings);
    EXPECT_EQ(off.message_waiting, 0);
    // The ring setting applies to message waiting too, here with the off state.
    settings.ring_first = true;
    EXPECT_EQ(make_message_waiting_request(false, false, settings).flags,
              f::kMessageWaiting | f::kRing);
}

TEST(CallerIdRequestTest, LogLinesNameWhatIsPresent) {
    CallerIdSettings settings;
    settings.now_date = "12312359";
    // The order of the lines is part of the check. The short date "0102" is logged as now_date,
    // and level 16000 appears in hexadecimal as 3e80.
    EXPECT_EQ(
        caller_id_log_lines(make_caller_id_request("*-*5551234|0102|JOHN", true, settings)),
        (std::vector<std::string>{" *** CID >>> MsgType=00000000", " *** CID >>> Ringer=00000000",
                                  " *** CID >>> CIDCW=00000001", " *** CID >>> WaitAck=00000000",
                                  " *** CID >>> level=00003e80", " *** CID >>> number=5551234",
                                  " *** CID >>> date=12312359", " *** CID >>> name=JOHN"}));
    // No number, date or name line may follow, as their flags are not set.
    EXPECT_EQ(
        caller_id_log_lines(make_message_waiting_request(true, false, settings)),
        (std::vector<std::string>{" *** CID >>> MsgType=00000001", " *** CID >>> Ringer=00000001",
                                  " *** CID >>> CIDCW=00000000", " *** CID >>> WaitAck=00000000",
                                  " *** CID >>> level=00003e80", " *** CID >>> MW=000000ff"}));
}

TEST(CallerIdRequestTest, DateNowIsEightDigits) {
    const std::string now = caller_id_date_now();
    ASSERT_EQ(now.size(), 8u);
    // The value depends on the clock, so only its form is checked.
    for (char c : now) EXPECT_TRUE(c >= '0' && c <= '9') << now;
}

}  // namespace
}  // namespace mv::hidden
