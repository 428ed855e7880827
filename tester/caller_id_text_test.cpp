/*
 * Checks the caller-ID decoder against a table of byte streams and the exact text expected for
 * them. param and operator+ build the streams from readable pieces, and the single test runs the
 * rows in turn, then tries a null pointer.
 */
#include "tester/caller_id_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace mv::vetwiz {
namespace {

// One row: what is printed when the check fails, the input stream and the full expected text.
struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    const char* text;
};

// Joins two streams; a is taken by value, so the caller's vector is left unchanged.
std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    for (BYTE byte : b) a.push_back(byte);
    return a;
}
std::vector<BYTE> param(BYTE type, const std::string& value) {
    // The braces make a vector of two elements, type and length, not a count and a fill value. The
    // length has to fit in one byte, so value may hold at most 255 characters.
    std::vector<BYTE> out{type, static_cast<BYTE>(value.size())};
    for (char c : value) out.push_back(static_cast<BYTE>(c));
    return out;
}

TEST(CallerIdText, DecodesStreams) {
    const std::vector<Case> cases = {
        {"MDMF name and number",
         std::vector<BYTE>{0x80, 27} + param(1, "12251830") + param(2, "5551234") +
             param(7, "ALICE"),
         "Caller-ID: Name=[ALICE] Phone=[5551234]"},
        {"SDMF number after date", param(4, "122518305551234"),
         "Caller-ID: Name=[] Phone=[5551234]"},
        {"SDMF without number", param(4, "12251830"), "Caller-ID: Name=[] Phone=[]"},
        {"SDMF private", param(4, "12251830P"), "Caller-ID: Name=[] Phone=[Blocked]"},
        {"0x84 out of area", param(0x84, "12251830O"), "Caller-ID: Name=[] Phone=[Out Of Area]"},
        {"MDMF absent number P", std::vector<BYTE>{0x80, 3} + param(4, "P"),
         "Caller-ID: Name=[] Phone=[Blocked]"},
        {"MDMF absent name O", std::vector<BYTE>{0x80, 3} + param(8, "O"),
         "Caller-ID: Name=[Out Of Area] Phone=[]"},
        {"other single absence char keeps field",
         std::vector<BYTE>{0x80, 10} + param(7, "BOB") + param(8, "X"),
         "Caller-ID: Name=[BOB] Phone=[]"},
        {"message waiting alone (6)", param(6, "\x42"), "Visual Message Waiting ON"},
        {"message waiting off (6)", param(6, "\x6F"), "Visual Message Waiting OFF"},
        {"message waiting alone (11)", std::vector<BYTE>{0x82, 3, 11, 1, 0xFF},
         "Visual Message Waiting ON"},
        {"message waiting with number shows caller",
         param(11, std::string(1, '\0')) + param(2, "42"), "Caller-ID: Name=[] Phone=[42]"},
        {"cut length", std::vector<BYTE>{2, 200, '1', '2', '3'}, "Caller-ID: Name=[] Phone=[123]"},
        {"type 0 ends the stream", param(2, "1") + std::vector<BYTE>{0, 0} + param(7, "X"),
         "Caller-ID: Name=[] Phone=[1]"},
        {"lone type byte", std::vector<BYTE>{2}, "Caller-ID: Name=[] Phone=[]"},
        {"empty", {}, "Caller-ID: Name=[] Phone=[]"},
        {"long name cut to 39", param(7, std::string(60, 'N')),
         "Caller-ID: Name=[NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN] Phone=[]"},
    };
    for (const Case& c : cases) {
        // A copy taken before the call shows that the decoder leaves its input unwritten.
        const std::vector<BYTE> before = c.bytes;
        EXPECT_EQ(caller_id_text(c.bytes.data(), c.bytes.size()), c.text) << c.what;
        EXPECT_EQ(c.bytes, before) << c.what;
    }
    // The length of 10 is deliberately not zero: a null pointer must win over it, or the decoder
    // would read through null.
    EXPECT_EQ(caller_id_text(nullptr, 10), "Caller-ID: Name=[] Phone=[]");
}

}  // namespace
}  // namespace mv::vetwiz
