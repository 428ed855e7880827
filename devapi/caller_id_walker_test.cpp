/*
 * Feeds hand-built caller-ID byte streams to translate_caller_id and compares the four resulting
 * texts with the expected ones. Stream assembles the bytes, walk passes them on in a heap block of
 * exactly their size, and expect_texts checks number, name, date and message-waiting text. One
 * table covers the meaning of the parameter types and the ways a stream can end; the separate
 * tests cover a cut name, texts longer than their buffers and a null pointer. The cases share no
 * state, so a new one can go anywhere in the table.
 */
#include "devapi/caller_id_walker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/test_root.h"

using namespace mv;

namespace {

class CallerIdWalkerTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root;
};

// Builds a caller-ID stream.
struct Stream {
    std::vector<BYTE> bytes;
    // A parameter: type, length of the value, value.
    Stream& param(BYTE type, std::string_view value) {
        bytes.push_back(type);
        // The length byte holds at most 255, so a longer value would be announced with a wrapped
        // length. Streams whose length byte must disagree with the bytes that follow are built
        // with raw and text instead.
        bytes.push_back(static_cast<BYTE>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    Stream& raw(std::initializer_list<BYTE> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    Stream& text(std::string_view t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
};

// The stream in a heap block of exactly its size, so that the sanitizer build
// catches any read past its end.
CallerIdTexts walk(const std::vector<BYTE>& bytes) {
    auto block = std::make_unique<BYTE[]>(bytes.size());
    // An empty vector may return a null data(), which memcpy and memcmp must not be given even for
    // zero bytes, so this case leaves before both.
    if (bytes.empty()) return translate_caller_id(block.get(), 0);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    CallerIdTexts texts = translate_caller_id(block.get(), bytes.size());
    // The vector still holds the original bytes, so this comparison shows any write the walker
    // made into its input.
    EXPECT_EQ(std::memcmp(block.get(), bytes.data(), bytes.size()), 0) << "data was changed";
    return texts;
}

// Members left out of an initialiser are empty strings, so {} expects all four texts to be empty.
struct Expected {
    std::string number, name, date, mwi;
};

// Each char array is compared as a string up to its terminating zero. The checks are EXPECT, so
// one wrong text does not hide the others.
void expect_texts(const CallerIdTexts& t, const Expected& e) {
    EXPECT_EQ(t.number, e.number);
    EXPECT_EQ(t.name, e.name);
    EXPECT_EQ(t.date_time, e.date);
    EXPECT_EQ(t.message_waiting, e.mwi);
}

struct Case {
    const char* what;
    Stream stream;
    Expected expected;
};

// MDMF message header; its length is read and not used.
Stream mdmf(BYTE length = 0x20) {
    return Stream{}.raw({CID_MDMF_CALLER_ID, length});
}

}  // namespace

TEST_F(CallerIdWalkerTest, Streams) {
    // Rows with several parameters depend on their order, because later ones overwrite earlier
    // ones. In the cut name row, "EARLIER" is stored first; the next name claims 200 bytes with 4
    // left, is handled as empty and clears it. In the row where the MDMF flag stays set, the 0x04
    // value is not split into date and number: all 18 digits replace the number "1" and the date
    // stays empty.
    const Case cases[] = {
        {"SDMF: date then a ten-digit number",
         Stream{}.param(0x04, "010215305551234567"),
         {"5551234567", "", "02/01 15:30", ""}},
        {"MDMF: date, name, number blocked",
         mdmf().param(0x01, "12251800").param(0x07, "JANE").param(0x04, "P"),
         {"Blocked", "JANE", "25/12 18:00", ""}},
        {"MDMF: number out of area", mdmf().param(0x04, "O"), {"Out Of Area", "", "", ""}},
        {"SDMF: a lone 'O' is not longer than the date", Stream{}.param(0x04, "O"), {}},
        {"SDMF: exactly 8 bytes carry nothing", Stream{}.param(0x04, "01021530"), {}},
        {"SDMF: absence reason after the date",
         Stream{}.param(0x04, "01021530P"),
         {"Blocked", "", "02/01 15:30", ""}},
        {"SDMF: single other character after the date leaves no number",
         Stream{}.param(0x04, "010215307"),
         {"", "", "02/01 15:30", ""}},
        {"MDMF: number and name out of area",
         mdmf().param(0x04, "O").param(0x08, "O"),
         {"Out Of Area", "Out Of Area", "", ""}},
        {"MDMF: name blocked", mdmf().param(0x08, "P"), {"", "Blocked", "", ""}},
        {"MDMF: other single reason leaves the number",
         mdmf().param(0x02, "123").param(0x04, "X"),
         {"123", "", "", ""}},
        {"MDMF: reason of other length is the number",
         mdmf().param(0x04, "ABC"),
         {"ABC", "", "", ""}},
        {"MDMF: empty reason empties the number", mdmf().param(0x02, "123").param(0x04, ""), {}},
        {"calling and dialable numbers, the last wins",
         mdmf().param(0x02, "111").param(0x03, "222"),
         {"222", "", "", ""}},
        {"date of 7 digits is ignored", mdmf().param(0x01, "1225180"), {}},
        {"date of 9 digits is ignored", mdmf().param(0x01, "122518001"), {}},
        {"SDMF message waiting on", Stream{}.param(0x06, "\x42\x42\x42"), {"", "", "", "ON"}},
        {"SDMF message waiting off", Stream{}.param(0x06, "\x6F\x6F\x6F"), {"", "", "", "OFF"}},
        {"visual indicator on", Stream{}.raw({0x82, 3}).param(0x0B, "\xFF"), {"", "", "", "ON"}},
        {"visual indicator off", Stream{}.raw({0x82, 3}).raw({0x0B, 1, 0x00}), {"", "", "", "OFF"}},
        {"the last indicator wins",
         Stream{}.param(0x0B, "\x01").param(0x06, "\x6F"),
         {"", "", "", "OFF"}},
        {"empty indicator reads as off", Stream{}.raw({0x0B, 0}), {"", "", "", "OFF"}},
        {"0x84: date and number, then MDMF rules",
         Stream{}.param(0x84, "031509055550000").param(0x08, "P").param(0x04, "O"),
         {"Out Of Area", "Blocked", "15/03 09:05", ""}},
        {"0x84 of 8 bytes carries nothing but sets MDMF",
         Stream{}.param(0x84, "03150905").param(0x04, "P"),
         {"Blocked", "", "", ""}},
        {"MDMF flag stays set after a later SDMF-looking parameter",
         mdmf().param(0x02, "1").param(0x04, "010215305551234567"),
         {"010215305551234567", "", "", ""}},
        {"type 0 ends the stream",
         Stream{}.param(0x02, "123").raw({0x00, 0x04}).param(0x07, "NAME"),
         {"123", "", "", ""}},
        {"unknown types are stepped over",
         Stream{}.param(0x11, "zz").param(0x81, "").param(0x02, "42"),
         {"42", "", "", ""}},
        {"a lone type byte ends the stream",
         Stream{}.param(0x02, "123").raw({0x07}),
         {"123", "", "", ""}},
        {"a lone message header", Stream{}.raw({0x80, 0x10}), {}},
        {"a header longer than the data still opens its parameters",
         Stream{}.raw({0x80, 0xFF}).param(0x07, "JANE").param(0x04, "P"),
         {"Blocked", "JANE", "", ""}},
        {"cut name: empty, and the parse ends",
         mdmf().param(0x02, "5551234567").param(0x07, "EARLIER").raw({0x07, 200}).text("ABCD"),
         {"5551234567", "", "", ""}},
        {"cut number with no value bytes left",
         mdmf().param(0x02, "123").raw({0x02, 9}),
         {"", "", "", ""}},
        {"cut SDMF gives neither date nor number",
         Stream{}.raw({0x04, 30}).text("01021530555"),
         {}},
        {"cut date is ignored", Stream{}.raw({0x01, 9}).text("01021530"), {}},
        {"cut indicator reads as off",
         Stream{}.raw({0x06, 5}).text("\x42\x42"),
         {"", "", "", "OFF"}},
        {"empty stream", Stream{}, {}},
    };
    for (const Case& c : cases) {
        // The rows share one loop body, so the trace is what tells which row a failure belongs to.
        SCOPED_TRACE(c.what);
        expect_texts(walk(c.stream.bytes), c.expected);
    }
}

TEST_F(CallerIdWalkerTest, NameCutAtTheEndOfAThirtyByteStream) {
    // The sizes add up to 30: 2 for the header, 2 + 8 for the date, 2 + 12 for the number, then 2
    // for the name's type and length and 2 for "AB". The header's 28 is the total without its own
    // two bytes.
    Stream s = mdmf(28).param(0x01, "12251800").param(0x02, "555123456789");
    s.raw({0x07, 200}).text("AB");
    // Stops the test if an edit changes the layout, since the cut is meant to fall exactly at byte
    // 30.
    ASSERT_EQ(s.bytes.size(), 30u);
    expect_texts(walk(s.bytes), {"555123456789", "", "25/12 18:00", ""});
}

TEST_F(CallerIdWalkerTest, LongTextsAreCutAt39Characters) {
    std::string digits(60, '7');
    // 255 is the longest value a length byte can announce.
    std::string letters(255, 'N');
    CallerIdTexts t = walk(mdmf().param(0x02, digits).param(0x07, letters).bytes);
    EXPECT_EQ(t.number, std::string(39, '7'));
    EXPECT_EQ(t.name, std::string(39, 'N'));
    // The value is 68 bytes long: the first 8 become the date and the other 60 are cut to 39, so
    // the date digits do not count towards the number's limit.
    t = walk(Stream{}.param(0x04, "01021530" + digits).bytes);
    EXPECT_EQ(t.number, std::string(39, '7'));
    EXPECT_STREQ(t.date_time, "02/01 15:30");
    // A reason longer than one character is taken as the text itself, so this reaches the limit of
    // the name buffer through FormatCallerIdAbsence rather than through copy_text.
    t = walk(mdmf().param(0x08, letters).bytes);
    EXPECT_EQ(t.name, std::string(39, 'N'));
}

TEST_F(CallerIdWalkerTest, NullDataIsEmpty) {
    // The walker is called directly because walk would hand it a non-null block even for an empty
    // stream. The length of 100 shows that a null pointer overrides the length given.
    CallerIdTexts t = translate_caller_id(nullptr, 100);
    expect_texts(t, {});
}
