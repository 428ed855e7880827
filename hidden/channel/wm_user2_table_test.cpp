/*
 * Pins which action, command and audio value a folded WM_USER+2 code maps to, and which codes stay
 * out of the log. The two tests share no state and can run in any order.
 */
#include "hidden/channel/wm_user2_table.h"

#include <gtest/gtest.h>

namespace mv::hidden {
namespace {

TEST(WmUser2Table, CodesAndTheirActions) {
    using A = User2Action;
    struct Case {
        DWORD code;
        A action;
        DWORD command;
    };
    // Neighbouring codes differ: 205 is ignored but 206 is dispatched, and 226 is ignored but 225
    // is dispatched, so a range test in the lookup would fail here. A relayed code carries another
    // number as its command, for example 4161 gives 4200.
    const Case cases[] = {
        {9898, A::IpEventPending, 0}, {127, A::Ignore, 0},           {193, A::Ignore, 0},
        {200, A::Ignore, 0},          {205, A::Ignore, 0},           {226, A::Ignore, 0},
        {192, A::TrayModel, 0},       {4097, A::HiddenHandle, 4097}, {4099, A::OpenDialog, 0},
        {4144, A::Suspend, 4144},     {4145, A::Resume, 4145},       {4161, A::Relay, 4200},
        {4162, A::Relay, 4201},       {4208, A::Relay, 4274},        {4209, A::Relay, 4275},
        {4192, A::GetValue, 0},       {4195, A::GetValue, 0},        {4196, A::SetValue, 247},
        {4197, A::SetValue, 231},     {4198, A::SetValue, 4115},     {4199, A::SetValue, 4116},
        {64, A::Dispatch, 0},         {206, A::Dispatch, 0},         {225, A::Dispatch, 0},
        {4147, A::Dispatch, 0},       {4213, A::Dispatch, 0},
    };
    for (const auto& c : cases) {
        const User2Entry e = user2_entry(c.code);
        EXPECT_EQ(e.action, c.action) << c.code;
        // Streaming the code names the failing row, since all rows share this line.
        EXPECT_EQ(e.command, c.command) << c.code;
    }
    EXPECT_EQ(user2_entry(4192).value, AudioValue::WaveOutVolume);
    EXPECT_EQ(user2_entry(4193).value, AudioValue::WaveInGain);
    EXPECT_EQ(user2_entry(4194).value, AudioValue::WaveOutMute);
    EXPECT_EQ(user2_entry(4195).value, AudioValue::WaveInMute);
}

TEST(WmUser2Table, VolumeRequestsAndHeldStreamsAreNotLogged) {
    EXPECT_FALSE(user2_code_logged(0x1060));
    EXPECT_FALSE(user2_code_logged(0x1065));
    EXPECT_FALSE(user2_code_logged(0x106F));
    EXPECT_FALSE(user2_code_logged(4208));
    EXPECT_FALSE(user2_code_logged(4209));
    // 0x105F lies just below the volume range and 0x1072 (4210) just after 4209, so both edges are
    // also pinned from outside.
    EXPECT_TRUE(user2_code_logged(0x105F));
    EXPECT_TRUE(user2_code_logged(0x1072));
    EXPECT_TRUE(user2_code_logged(64));
    EXPECT_TRUE(user2_code_logged(4144));
}

}  // namespace
}  // namespace mv::hidden
