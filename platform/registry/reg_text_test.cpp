/*
 * Checks the text form of registry values from three sides: exact output and reading back, refusal
 * of malformed lines, and type names. The round-trip table pairs raw bytes with the line expected
 * for them, including data that must fall back to the hex form. Comparing the line as well as the
 * parsed result catches a change made to the formatter and parser alike, which a round trip alone
 * would miss.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"

using namespace mv::platform::reg;

namespace {

// Builds data from numbers, so zero bytes and values above 0x7F can be listed directly.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

struct LineCase {
    const char* what;
    std::string name;
    DWORD type;
    std::string data;
    std::string line;
};

}  // namespace

TEST(RegText, ValuesRoundTripThroughTheirLine) {
    using namespace std::string_literals;
    // The s suffix keeps zero bytes in a string, where a plain literal would stop at the first
    // one. String data spells out its terminator, so "ab" without one is expected as hex.
    const LineCase cases[] = {
        {"dword", "Com-Port", REG_DWORD, bytes({0x63, 0, 0, 0}), R"("Com-Port"=dword:00000063)"},
        {"high dword", "x", REG_DWORD, bytes({0xff, 0xff, 0xff, 0xff}), R"("x"=dword:ffffffff)"},
        {"string", "Path", REG_SZ, "C:\\Program Files\\\"M\"\0"s,
         R"("Path"="C:\\Program Files\\\"M\"")"},
        {"empty string", "", REG_SZ, "\0"s, R"(@="")"},
        {"control bytes", "a\nb", REG_SZ, "x\ty\r\0"s, R"("a\x0ab"="x\x09y\x0d")"},
        {"expand", "E", REG_EXPAND_SZ, "%windir%\\x\0"s, R"("E"=expand:"%windir%\\x")"},
        {"multi", "M", REG_MULTI_SZ, "one\0two\0\0"s, R"("M"=multi:"one","two")"},
        {"empty multi", "M", REG_MULTI_SZ, "\0"s, R"("M"=multi:)"},
        {"binary", "B", REG_BINARY, bytes({1, 0xab, 0}), R"("B"=hex:01,ab,00)"},
        {"empty binary", "B", REG_BINARY, "", R"("B"=hex:)"},
        {"none", "N", REG_NONE, bytes({7}), R"("N"=hex(0):07)"},
        {"unterminated string", "S", REG_SZ, "ab", R"("S"=hex(1):61,62)"},
        {"string with inner terminator", "S", REG_SZ, "a\0b\0"s, R"("S"=hex(1):61,00,62,00)"},
        {"multi with empty item", "M", REG_MULTI_SZ, "\0\0"s, R"("M"=hex(7):00,00)"},
        {"short dword", "D", REG_DWORD, bytes({1, 2}), R"("D"=hex(4):01,02)"},
        {"odd type", "T", 0x4242, bytes({9}), R"("T"=hex(4242):09)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = format_value_line(c.name, c.type, c.data);
        EXPECT_EQ(line, c.line);
        std::string name, data;
        // No case uses type 99, so a parser that leaves `type` unset is noticed.
        DWORD type = 99;
        // Stops the test on failure, as the checks below need the parsed results.
        ASSERT_TRUE(parse_value_line(line, name, type, data));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.data);
    }
}

// Covers names, separators, digits, escapes and trailing text. For example, "x"=dword:1 fails for
// having one digit instead of eight.
TEST(RegText, MalformedLinesAreRefused) {
    const char* bad[] = {
        "",
        "noquote=dword:00000001",
        R"("open=dword:00000001)",
        R"("x"dword:00000001)",
        R"("x"=dword:1)",
        R"("x"=dword:0000000g)",
        R"("x"=hex:1)",
        R"("x"=hex:01,)",
        R"("x"=hex:01;02)",
        R"("x"=hex(zz):01)",
        R"("x"="unterminated)",
        R"("x"="bad escape \q")",
        R"("x"="a"trailing)",
        R"("x"=multi:"a",)",
        R"(""="empty name is written @")",
        R"("x"=word:1)",
    };
    for (const char* line : bad) {
        std::string name, data;
        DWORD type = 0;
        EXPECT_FALSE(parse_value_line(line, name, type, data)) << line;
    }
}

TEST(RegText, TypeNames) {
    DWORD t = 0;
    EXPECT_EQ(type_name(REG_EXPAND_SZ), "REG_EXPAND_SZ");
    EXPECT_EQ(type_name(0x99), "REG_0x99");
    ASSERT_TRUE(type_from_name("reg_multi_sz", t));
    EXPECT_EQ(t, REG_MULTI_SZ);
    ASSERT_TRUE(type_from_name("REG_0x99", t));
    EXPECT_EQ(t, 0x99u);
    // Neither a listed name nor one with the REG_0x prefix, so it is refused.
    EXPECT_FALSE(type_from_name("REG_QWORDISH", t));
}
