// The provider's text and memory helpers, conversions, formatting and
// comma-separated fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tsp/csv_field.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());  // the tests' texts are ASCII
}

// A null text sorts after a real one: null against "x" gives 1, "x" against null gives -1, and two
// nulls are equal.
TEST(WideStrings, ComparisonsOrderNullsFirst) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int exact;
        int no_case;
    };
    // "None" is below "none" because N (0x4E) is less than n (0x6E). In the last row é (0xE9) is
    // above É (0xC9), yet the caseless comparison finds them equal, so folding must reach beyond
    // ASCII.
    const Case cases[] = {
        {nullptr, nullptr, 0, 0},
        {nullptr, u"x", 1, 1},
        {u"x", nullptr, -1, -1},
        {u"abc", u"abc", 0, 0},
        {u"None", u"none", -1, 0},
        {u"abc", u"abd", -1, -1},
        {u"abc", u"ab", 1, 1},
        {u"", u"", 0, 0},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 1, 0},
    };
    for (const auto& c : cases) {
        // Results are reduced to their sign, so the comparisons may answer any negative or
        // positive number.
        const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
        EXPECT_EQ(sign(StrCompare(c.a, c.b)), c.exact);
        EXPECT_EQ(sign(StrCompareNoCase(c.a, c.b)), c.no_case);
    }
    // The first 8 characters match but for case; with 9, the X meets the other text's terminator
    // and the two differ.
    EXPECT_EQ(StrCompareNoCaseN(u"DISABLEDX", u"disabled", 8), 0);
    EXPECT_NE(StrCompareNoCaseN(u"DISABLEDX", u"disabled", 9), 0);
    EXPECT_EQ(StrCompareNoCaseN(nullptr, u"x", 1), 1);
}

// Capacities count the terminator, so 5 characters of room hold at most 4 of text.
TEST(WideStrings, CopiesAreCutAndTerminated) {
    WCHAR buffer[5];
    EXPECT_EQ(StrCopy(buffer, 5, u"abcdefg"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(StrCopy(buffer, 5, nullptr), nullptr);
    EXPECT_EQ(StrCopy(nullptr, 5, u"a"), nullptr);
    EXPECT_EQ(StrCopy(buffer, 0, u"a"), nullptr);
    EXPECT_EQ(StrCopyN(buffer, 5, u"abcdefg", 2), buffer);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // A count of 0 is refused with null rather than storing an empty text.
    EXPECT_EQ(StrCopyN(buffer, 5, u"xyz", 0), nullptr);
    EXPECT_EQ(std::u16string(buffer), u"ab");  // untouched
    // The buffer holds "ab", so room for 5 leaves two characters and the terminator: "cd" is added
    // and "ef" is dropped.
    EXPECT_EQ(std::u16string(StrAppend(buffer, 5, u"cdef")), u"abcd");
    EXPECT_EQ(std::u16string(StrAppend(buffer, 5, u"e")), u"abcd");  // full already

    EXPECT_EQ(StrLen(nullptr), 0u);
    EXPECT_EQ(StrLen(u"abc"), 3u);
    // Two bytes per character, with the terminator left out: 3 characters give 6.
    EXPECT_EQ(StrByteLen(u"abc"), 6u);
    // The copy belongs to the caller, who gives it back with LocalFreeSafe; that function must
    // also accept null.
    WCHAR* copy = StrDup(u"PvTsp32");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"PvTsp32");
    LocalFreeSafe(copy);
    EXPECT_EQ(StrDup(nullptr), nullptr);
    LocalFreeSafe(nullptr);

    // An array and not a pointer to the literal, since the replacement writes in place.
    WCHAR text[] = u"a,b,,c";
    StrReplaceChar(text, u',', u';');
    EXPECT_EQ(std::u16string(text), u"a;b;;c");
    EXPECT_EQ(StrFindChar(text, u'b'), text + 2);
    EXPECT_EQ(StrFindChar(text, u'x'), nullptr);
    EXPECT_EQ(StrFindChar(nullptr, u'x'), nullptr);
    EXPECT_EQ(CharToUpper(u'q'), u'Q');
    EXPECT_EQ(CharToUpper(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(CharToUpper(u'\u00F7'), u'\u00F7');  // the division sign has no upper case
}

TEST(Memory, NullsAndOverlapsDoNothing) {
    char bytes[8] = "abcdefg";
    // Source bytes 0 to 3 and target bytes 2 to 5 share two bytes, and the copy must then be left
    // undone, unlike memmove, which would carry it out.
    MemCopy(bytes + 2, bytes, 4);  // overlapping
    EXPECT_STREQ(bytes, "abcdefg");
    // Bytes 4 to 6 ("efg") land on bytes 0 to 2, which they do not touch, so this copy takes
    // place.
    MemCopy(bytes, bytes + 4, 3);  // apart
    EXPECT_STREQ(bytes, "efgdefg");
    MemCopy(nullptr, bytes, 3);
    MemCopy(bytes, nullptr, 3);
    MemSet(nullptr, 0, 3);
    MemSet(bytes, 'x', 0);
    EXPECT_STREQ(bytes, "efgdefg");
    MemSet(bytes, 'x', 2);
    EXPECT_STREQ(bytes, "xxgdefg");
    EXPECT_EQ(LocalAllocZ(0), nullptr);
    auto* zeroed = static_cast<unsigned char*>(LocalAllocZ(16));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed[i], 0);
    LocalFreeSafe(zeroed);
}

TEST(Conversions, WithinTheLimitOrNull) {
    char ansi[kConversionLimit];
    // The expected bytes C3 A9 are é in UTF-8, so the test relies on CP_ACP standing for UTF-8
    // where it runs.
    EXPECT_STREQ(ToNarrow(ansi, u"Caf\u00E9"), "Caf\xC3\xA9");
    WCHAR wide[kConversionLimit];
    EXPECT_EQ(std::u16string(ToWide(wide, "Caf\xC3\xA9")), u"Caf\u00E9");
    EXPECT_EQ(ToNarrow(nullptr, u"x"), nullptr);
    EXPECT_EQ(ToNarrow(ansi, nullptr), nullptr);
    EXPECT_EQ(ToWide(wide, nullptr), nullptr);
    // 1023 characters and the terminator fit; one more does not.
    const std::u16string fits(kConversionLimit - 1, u'a');
    EXPECT_NE(ToNarrow(ansi, fits.c_str()), nullptr);
    const std::u16string too_long(kConversionLimit, u'a');
    EXPECT_EQ(ToNarrow(ansi, too_long.c_str()), nullptr);
    char small[4];
    // Four letters need five bytes with the terminator. The conversion answers null instead of
    // cutting the text, unlike StrCopy.
    EXPECT_EQ(ToNarrow(small, u"abcd", sizeof small), nullptr);
    EXPECT_STREQ(ToNarrow(small, u"abc", sizeof small), "abc");
}

TEST(FormatText, ConversionsAsOnWindows) {
    WCHAR out[64];
    const DWORD dword = 0xBEEF;
    // The precision of 8 fills with zeros to 0000beef; 13 characters before it and 7 after make
    // 28.
    EXPECT_EQ(FormatText(out, 64, u" ****** DTMF %.08lx ******", dword), 28u);
    EXPECT_EQ(std::u16string(out), u" ****** DTMF 0000beef ******");
    // 0x20000 prints as five digits, so the width of 8 puts three spaces before it.
    FormatText(out, 64, u"%s|%S|%c|%d|%u|%8lX|%%", u"w\u00E9", "n", u'Z', -5, 7u, 0x20000u);
    EXPECT_EQ(std::u16string(out), u"w\u00E9|n|Z|-5|7|   20000|%");
    FormatText(out, 64, u"[%-4s][%4s][%.2s][%s]", u"ab", u"ab", u"abcdef", nullptr);
    EXPECT_EQ(std::u16string(out), u"[ab  ][  ab][ab][(null)]");
    // The value needs more than 32 bits, hence ll. The star takes its width, 4, from the argument
    // before the printed 3.
    FormatText(out, 64, u"%lld %zu %*d", -9000000000LL, std::size_t{12}, 4, 3);
    EXPECT_EQ(std::u16string(out), u"-9000000000 12    3");
    // A directive that is not one stays as it stands, also at the end.
    FormatText(out, 64, u"100%q %", 1);
    EXPECT_EQ(std::u16string(out), u"100%q %");
}

TEST(FormatText, CutAtTheCapacity) {
    WCHAR out[8];
    // The answer is the 7 characters stored, not the full length that snprintf would give.
    EXPECT_EQ(FormatText(out, 8, u"PvTsp%s", u"!too long"), 7u);
    EXPECT_EQ(std::u16string(out), u"PvTsp!t");
    EXPECT_EQ(FormatText(nullptr, 8, u"x"), 0u);
    EXPECT_EQ(FormatText(out, 8, nullptr), 0u);
    // A text that holds directives is an argument, never a format.
    EXPECT_EQ(FormatText(out, 8, u"%s", u"%s%n%x"), 6u);
    EXPECT_EQ(std::u16string(out), u"%s%n%x");
}

TEST(CsvField, FieldsQuotesAndFirstWords) {
    struct Case {
        const WCHAR* text;
        int field;
        bool first_word;
        const char* expected;
    };
    // A comma inside quotes does not split a field, and an unclosed quote runs to the end of the
    // text. The first word keeps the space that ends it ("5 "), and a field past the last one is
    // empty.
    const Case cases[] = {
        {u"a,\"b,c\",d", 0, false, "a"},
        {u"a,\"b,c\",d", 1, false, "b,c"},
        {u"a,\"b,c\",d", 2, false, "d"},
        {u"a,\"b,c\",d", 3, false, ""},
        {u"5 abc", 0, true, "5 "},
        {u"5 abc", 0, false, "5 abc"},
        {u",,x", 1, false, ""},
        {u",,x", 2, false, "x"},
        {u"\"unclosed,quote", 0, false, "unclosed,quote"},
        {u"\"unclosed,quote", 1, false, ""},
        {u"", 0, false, ""},
        {nullptr, 0, false, ""},
    };
    for (const auto& c : cases) {
        // The buffer starts as "?", so an expected empty field passes only if CsvField writes the
        // terminator itself.
        WCHAR out[32] = {u'?'};
        const std::size_t n = CsvField(out, 32, c.text, c.field, c.first_word);
        EXPECT_EQ(narrow(out), c.expected) << c.field;
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    WCHAR small[4];
    EXPECT_EQ(CsvField(small, 4, u"abcdef,g", 0, false), 3u);
    EXPECT_EQ(std::u16string(small), u"abc");
}

TEST(CsvNumber, DecimalOrTheDefault) {
    struct Case {
        const WCHAR* text;
        int field;
        LONG expected;
    };
    // A leading space or a letter gives the default, while digits followed by other text still
    // count ("5 abc" is 5). Values beyond 32 bits stop at the nearest limit instead of wrapping.
    const Case cases[] = {
        {u"5 abc", 0, 5},
        {u"", 0, 3},
        {nullptr, 0, 3},
        {u"25", 0, 25},
        {u"-4", 0, -4},
        {u"1,2,3", 2, 3},
        {u"1,2", 5, 3},
        {u"abc", 0, 3},
        {u" 12", 0, 3},
        {u"99999999999", 0, 2147483647},
        {u"-99999999999", 0, -2147483647 - 1},
    };
    // The 3 is the default, expected wherever the field is missing or holds no number.
    for (const auto& c : cases) EXPECT_EQ(CsvNumber(c.text, 3, c.field), c.expected);
}

}  // namespace
}  // namespace mv::tsp
