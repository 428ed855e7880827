/*
 * Checks the splitting of command lines and the quoting that must undo it. A table of raw lines
 * pins down the splitter alone, with the program name, which has no escapes, treated apart from
 * the arguments. A round trip then builds a line from awkward arguments and splits it again, so a
 * rule changed on one side only makes the two disagree. Shell characters such as ; and $( have no
 * meaning on either side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loader/process.h"

using mv::platform::build_command_line;
using mv::platform::quote_argument;
using mv::platform::split_command_line;

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsAsAWindowsProgramDoes) {
    struct Case {
        const char* line;
        Args args;
    };
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a   b  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"two words\" plain",
         {"C:\\Program Files\\x.exe", "two words", "plain"}},
        {"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},  // no escapes in the program name
        {"p \"a\\\"b\"", {"p", "a\"b"}},
        {"p a\\\\b", {"p", "a\\\\b"}},        // backslashes without a quote stay
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2n backslashes + quote: n, quote groups
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},    // 2n+1: n and a literal quote
        {"p \"a\"\"b\"", {"p", "a\"b"}},      // "" inside quotes
        {"p \"\"", {"p", ""}},
        {"p \"un closed", {"p", "un closed"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"\"p q\"r s", {"p qr", "s"}},
        {"p ; $(id) `id` | && %windir%", {"p", ";", "$(id)", "`id`", "|", "&&", "%windir%"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
    // Each entry strains one rule: the empty string must not vanish, a trailing backslash must not
    // swallow a closing quote, and backslashes before a quote must keep their number.
    const Args tricky = {"plain",      "two words", "",          "a\"b",       "trailing\\",
                         "C:\\dir\\",  "\\\\\"",    "tab\there", "semi;colon", "$(touch x)",
                         "\"quoted\"", "a\\\\b",    "%TEMP%",    "new\nline"};
    std::string line = build_command_line("C:\\Program Files\\Mervanto\\x.exe", tricky);
    Args expected = {"C:\\Program Files\\Mervanto\\x.exe"};
    expected.insert(expected.end(), tricky.begin(), tricky.end());
    EXPECT_EQ(split_command_line(line), expected) << line;
    // A round trip would also pass if everything were quoted, so the exact text is checked too.
    EXPECT_EQ(quote_argument("plain"), "plain");
    EXPECT_EQ(quote_argument("two words"), "\"two words\"");
    EXPECT_EQ(quote_argument(""), "\"\"");
}

}  // namespace
