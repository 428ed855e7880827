/*
 * Checks the verb functions as plain calls from text to result, with no window or running instance
 * involved. Two tables cover matching and delivery, and the remaining tests cover the number of
 * CALL and the joining of arguments. The expected command codes are written as literal numbers, so
 * changing a constant in the code or in the shared header fails here instead of passing along with
 * it.
 */
#include "hidden/app/command_line_verbs.h"

#include <gtest/gtest.h>

#include "common/wm_user2_codes.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

TEST(CommandLineVerbs, PrefixMatchIgnoresCaseAndTakesTheFirstVerb) {
    struct Case {
        const char* line;
        Verb verb;
    };
    // Besides plain matches, the rows hold the edges: trailing text is accepted, leading blanks
    // are skipped, but a leading "-" or "x" prevents a match, as does leaving the hyphen out of
    // "ip-setup".
    const Case cases[] = {
        {"terminate", Verb::Terminate}, {"TeRmInAtE now", Verb::Terminate},
        {"TERMINATE", Verb::Terminate}, {"  terminate", Verb::Terminate},
        {"term", Verb::None},           {"on", Verb::On},
        {"ONLINE", Verb::On},           {"off", Verb::Off},
        {"suspend", Verb::Suspend},     {"resume", Verb::Resume},
        {"setup", Verb::Setup},         {"manual", Verb::Manual},
        {"install", Verb::Install},     {"ip-setup", Verb::IpSetup},
        {"ipsetup", Verb::None},        {"fixreg", Verb::FixReg},
        {"detect", Verb::Detect},       {"testring", Verb::TestRing},
        {"call 5551234", Verb::Call},   {"", Verb::None},
        {"-terminate", Verb::None},     {"xterminate", Verb::None},
    };
    // The quotes keep the empty line visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(match_verb(c.line), c.verb) << '"' << c.line << '"';
}

TEST(CommandLineVerbs, OwnAndForwardedDelivery) {
    constexpr UINT U2 = wm_user2::kMessage;
    struct Case {
        Verb verb;
        bool forwarded;
        Delivery delivery;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        bool end_after_setup;
    };
    // Where own and forwarded rows of a verb differ, Post turns into Send and, for INSTALL,
    // IP-SETUP and DETECT, the end-after-setup flag drops to false. The rows with Delivery::None
    // also expect zero in every message field, which shows that nothing was filled in by accident.
    const Case cases[] = {
        {Verb::Terminate, false, Delivery::Post, WM_CLOSE, 0, 0, false},
        {Verb::Terminate, true, Delivery::Post, WM_CLOSE, 0, 0, false},
        {Verb::Suspend, true, Delivery::Post, U2, 4144, 0, false},
        {Verb::Resume, true, Delivery::Post, U2, 4145, 0, false},
        // A forwarded SETUP is posted, not sent.
        {Verb::Setup, true, Delivery::Post, U2, 4099, 1, false},
        {Verb::Manual, true, Delivery::Post, U2, 4099, 1, false},
        {Verb::On, false, Delivery::Post, WM_COMMAND, 40019, 0, false},
        {Verb::On, true, Delivery::Send, WM_COMMAND, 40019, 0, false},
        {Verb::Off, true, Delivery::Send, WM_COMMAND, 40020, 0, false},
        {Verb::Install, false, Delivery::Post, U2, 4099, 1, true},
        {Verb::Install, true, Delivery::Send, U2, 4099, 1, false},
        {Verb::IpSetup, false, Delivery::Post, U2, 4099, 9998, true},
        {Verb::IpSetup, true, Delivery::Send, U2, 4099, 9998, false},
        {Verb::Detect, false, Delivery::Post, U2, 4099, 3, true},
        {Verb::Detect, true, Delivery::Send, U2, 4099, 3, false},
        {Verb::FixReg, false, Delivery::Post, WM_CLOSE, 0, 0, false},
        {Verb::FixReg, true, Delivery::None, 0, 0, 0, false},
        {Verb::Call, false, Delivery::None, 0, 0, 0, false},
        {Verb::TestRing, true, Delivery::None, 0, 0, 0, false},
        {Verb::None, true, Delivery::None, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        // An empty line is enough because only a forwarded CALL reads it, and the table holds just
        // the own one.
        const VerbPlan p = plan_verb(c.verb, "", c.forwarded);
        // Names the row in any failure below, since all rows share the same expectations.
        SCOPED_TRACE(::testing::Message() << "verb " << static_cast<int>(c.verb)
                                          << (c.forwarded ? " forwarded" : " own"));
        EXPECT_EQ(p.delivery, c.delivery);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.wparam, c.wparam);
        EXPECT_EQ(p.lparam, c.lparam);
        EXPECT_EQ(p.set_end_after_setup, c.end_after_setup);
    }
    // These flags have no column in the table, so each is checked once here.
    EXPECT_TRUE(plan_verb(Verb::Manual, "", false).offer_manual_configuration);
    EXPECT_TRUE(plan_verb(Verb::FixReg, "", true).repair_device_class_keys);
    EXPECT_TRUE(plan_verb(Verb::TestRing, "", false).ring_test);
}

TEST(CommandLineVerbs, CallTakesTheRestAfterItsBlanks) {
    // The blank, tab and blank after the verb are skipped, but the blank inside the number stays.
    const VerbPlan p = plan_verb(Verb::Call, "call \t 555 1234", true);
    EXPECT_EQ(p.delivery, Delivery::CopyData);
    EXPECT_EQ(p.call_number, "555 1234");
    EXPECT_EQ(call_number_of("CALL"), "");
    // No blank is needed after the verb: four characters go and "*1#" is left.
    EXPECT_EQ(call_number_of("CALL*1#"), "*1#");
}

TEST(CommandLineVerbs, ArgumentsJoinIntoOneLine) {
    // Writable arrays are used because argv takes char*, to which a string literal does not
    // convert.
    char a0[] = "PvHide32", a1[] = "call", a2[] = "555";
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(join_command_line(3, argv), "call 555");
    // With the program name alone, the loop from index 1 never runs and the line is empty.
    EXPECT_EQ(join_command_line(1, argv), "");
}

}  // namespace
}  // namespace mv::hidden
