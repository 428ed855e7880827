// The rules that keep commands from overlapping and adapt them to the
// device.
#include "hidden/processor/send_rules.h"

#include <gtest/gtest.h>

#include "common/call_states.h"

namespace mv::hidden::send_rules {
namespace {

constexpr DWORD kIdle = call_state::kIdle;
constexpr DWORD kOffering = call_state::kOffering;
constexpr DWORD kConnected = call_state::kConnected;

TEST(SendRulesTest, LongCommands) {
    for (DWORD c : {1u, 8u, 17u, 24u, 33u, 40u, 49u, 56u, 72u, 88u, 4144u, 4145u, 4160u, 4161u,
                    4176u, 4177u, 4200u, 4201u})
        EXPECT_TRUE(is_long(c)) << c;
    for (DWORD c : {10u, 58u, 63u, 140u, 247u, 4097u, 4112u, 4208u, 4272u, 4113u})
        EXPECT_FALSE(is_long(c)) << c;
}

TEST(SendRulesTest, AdmissionWhileAnotherCommandIsBeingSent) {
    struct Case {
        DWORD being_sent;
        DWORD command;
        Admission expected;
    };
    const Case cases[] = {
        {0, 63, Admission::Send},
        {63, 33, Admission::Send},    // a short one in flight holds
                                      // nothing back
        {33, 58, Admission::Send},    // switching goes at once
        {33, 140, Admission::Send},   // dialling
        {33, 4162, Admission::Send},  // low nibble 2
        {33, 4161, Admission::Send},  // the device's own open and close
        {33, 63, Admission::Queue},   // a short command waits
        {33, 247, Admission::Queue},
        {33, 138, Admission::Queue},  // ends in 0xA but switches nothing
        {33, 250, Admission::Queue},
        {33, 17, Admission::Refuse},    // two queries never overlap
        {4160, 63, Admission::Refuse},  // while the device is taken
        {4176, 63, Admission::Refuse},
        {4145, 63, Admission::Refuse},
        {4161, 63, Admission::Queue},
        {4144, 1, Admission::Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admit(c.being_sent, c.command), c.expected)
            << c.command << " while " << c.being_sent;
}

TEST(SendRulesTest, ConversionsForOlderDevices) {
    struct Case {
        DWORD command;
        DWORD model;
        DWORD revision;
        bool line_usable;
        DWORD expected;
    };
    const Case cases[] = {
        {106, 0x10, 45, true, 106},  // a Desktop of revision 45 can mute to the line
        {106, 0x08, 60, true, 26},   // family 8
        {106, 0x09, 60, true, 26},   // family 8, variant
        {106, 0x10, 44, true, 26},   // revision below 45
        {106, 0x10, 60, false, 10},  // no usable line
        {106, 0x08, 60, false, 10}, {26, 0x10, 60, false, 10},
        {26, 0x10, 60, true, 26},   {58, 0x08, 0, false, 58},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.command, c.model, c.revision, c.line_usable).command, c.expected)
            << c.command << " model " << c.model << " revision " << c.revision;
}

TEST(SendRulesTest, SwitchingSetsTheCallStatesItImplies) {
    struct Case {
        DWORD command;
        DWORD pstn;
        DWORD ip;
        bool on_hook;
        DWORD pstn_after;
        DWORD ip_after;
    };
    const Case cases[] = {
        {10, kConnected, kConnected, true, kIdle, kConnected},
        {10, kOffering, kIdle, true, kOffering, kIdle},
        {26, kIdle, kIdle, true, kConnected, kIdle},
        {74, kIdle, kConnected, true, kConnected, kConnected},
        {106, kOffering, kIdle, false, kConnected, kIdle},
        {42, kConnected, kConnected, false, kIdle, kIdle},
        {42, kOffering, kConnected, false, kOffering, kIdle},
        {58, kConnected, kConnected, false, kConnected, kIdle},
        {58, kConnected, kConnected, true, kIdle, kIdle},
        {58, kOffering, kConnected, true, kOffering, kIdle},
    };
    for (const Case& c : cases) {
        const CallStateEffect e = call_state_effect(c.command, c.pstn, c.ip, c.on_hook);
        EXPECT_TRUE(e.changes) << c.command;
        EXPECT_EQ(e.pstn, c.pstn_after) << c.command << " from " << c.pstn;
        EXPECT_EQ(e.ip, c.ip_after) << c.command << " from " << c.ip;
    }
    EXPECT_FALSE(call_state_effect(140, kConnected, kIdle, true).changes);
    EXPECT_FALSE(call_state_effect(4272, kConnected, kIdle, true).changes);
}

TEST(SendRulesTest, QueriesThatGotNoReply) {
    EXPECT_TRUE(is_timeout(1, 0));
    EXPECT_TRUE(is_timeout(88, 0));
    EXPECT_TRUE(is_timeout(33, -1));
    EXPECT_TRUE(is_timeout(49, -1));
    EXPECT_FALSE(is_timeout(33, 0));
    EXPECT_FALSE(is_timeout(33, 33));
    EXPECT_FALSE(is_timeout(1, 0x10));
    EXPECT_FALSE(is_timeout(8, 0));  // the status queries have a rule of their own
}

}  // namespace
}  // namespace mv::hidden::send_rules
