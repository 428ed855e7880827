/*
 * Checks the caller-ID text routines for their output and for the bytes they touch. Tables of
 * cases go through each routine, with buffers filled with '#' beforehand so that a write past the
 * end shows as a changed character. Inputs and outputs are also sized to the exact byte where the
 * length is part of the contract.
 */
#include "common/caller_id_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing/test_root.h"

using namespace mv;

namespace {

// Holds a fresh test root for the length of each test.
class CallerIdDateTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root;
};

}  // namespace

TEST_F(CallerIdDateTest, DateReordersMonthAndDay) {
    struct Case {
        const char* digits;
        const char* text;
    };
    const Case cases[] = {
        {"01021530", "02/01 15:30"},
        {"12251800", "25/12 18:00"},
        {"00000000", "00/00 00:00"},
        {"AbCdEfGh", "Cd/Ab Ef:Gh"},  // characters are taken as they come
    };
    for (const Case& c : cases) {
        char text[16];
        // The filling leaves a known character at index 12, the first one behind the text and its
        // zero.
        std::memset(text, '#', sizeof text);
        FormatCallerIdDateDM(c.digits, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(text[12], '#') << "wrote past the 12-byte text";
    }
}

TEST_F(CallerIdDateTest, DateReadsOnlyEightBytes) {
    // The digits of a caller-ID value are not terminated.
    auto digits = std::make_unique<char[]>(8);
    // The allocation ends with the last digit and holds no zero, so reading a ninth byte would
    // leave it, which a memory checker reports.
    std::memcpy(digits.get(), "03150905", 8);
    char text[CALLER_ID_DATE_TEXT_SIZE];
    FormatCallerIdDateDM(digits.get(), text);
    EXPECT_STREQ(text, "15/03 09:05");
}

TEST_F(CallerIdDateTest, AbsenceReasons) {
    struct Case {
        const char* what;
        std::string value;
        std::size_t text_size;
        const char* before;
        const char* after;
    };
    // The old text tells "left unchanged" from "written empty": "X" must keep "old", while the
    // empty value must clear it. The small sizes check the cut, as 5 bytes leave room for "Out "
    // and the zero.
    const Case cases[] = {
        {"O", "O", 40, "old", "Out Of Area"},
        {"P", "P", 40, "old", "Blocked"},
        {"other single character", "X", 40, "old", "old"},
        {"lower-case o is no reason", "o", 40, "old", "old"},
        {"two characters are copied", "OP", 40, "old", "OP"},
        {"a number is copied", "5551234567", 40, "old", "5551234567"},
        {"empty value", "", 40, "old", ""},
        {"cut to the buffer", "123456", 4, "ab", "123"},
        {"reason cut to the buffer", "O", 5, "ab", "Out "},
        {"one-byte buffer", "123", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char text[64];
        std::memset(text, '#', sizeof text);
        // Laid over the '#' filling, so the bytes behind the old text's zero still hold '#'.
        std::strcpy(text, c.before);
        auto value = std::make_unique<BYTE[]>(c.value.size() + 1);
        std::memcpy(value.get(), c.value.data(), c.value.size());
        FormatCallerIdAbsence(text, c.text_size, value.get(), c.value.size());
        EXPECT_STREQ(text, c.after);
        // The guard byte is checked only if the old text and its zero fit into text_size; a longer
        // one would have overwritten it before the call.
        if (std::strlen(c.before) < c.text_size) {
            EXPECT_EQ(text[c.text_size], '#') << "wrote past the buffer";
        }
    }
}

TEST_F(CallerIdDateTest, AbsenceWithNothingToWriteOrRead) {
    const BYTE o = 'O';
    FormatCallerIdAbsence(nullptr, 40, &o, 1);  // no text: nothing happens
    char text[8] = "old";
    // With size 0 even the terminating zero must not be written, so the old text stays.
    FormatCallerIdAbsence(text, 0, &o, 1);
    EXPECT_STREQ(text, "old");
    // The length of 5 must be ignored for a null value; reading it would go through the null
    // pointer.
    FormatCallerIdAbsence(text, sizeof text, nullptr, 5);
    EXPECT_STREQ(text, "");
}
