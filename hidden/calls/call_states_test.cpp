// The call states of the two lines and what their changes set off.
#include "hidden/calls/call_states.h"

#include <gtest/gtest.h>

#include "common/call_states.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/device_modules_fixture.h"

namespace mv::hidden {
namespace {

constexpr DWORD kIdle = call_state::kIdle;
constexpr DWORD kOffering = call_state::kOffering;
constexpr DWORD kConnected = call_state::kConnected;

// Notes the effects in the order they are called, so a test can compare sequence as well as
// content. The dialog refresh leaves no entry: it follows each state change and would only pad the
// expected lists.
class RecordingEffects : public CallStateEffects {
  public:
    void stop_ringer_sound() override { done.push_back("ringer off"); }
    void close_call_dialog() override { done.push_back("dialog closed"); }
    void refresh_call_dialog() override {}
    void set_idle_switching() override { done.push_back("idle switching"); }
    void hold_switching(bool pstn, bool ip) override {
        // Both flags set give "hold PI"; the PSTN flag alone gives "hold P-".
        done.push_back(std::string("hold ") + (pstn ? "P" : "-") + (ip ? "I" : "-"));
    }
    bool headset_overrides() const override { return overrides; }
    std::vector<std::string> done;
    bool overrides = false;
};

class CallStatesTest : public testing::DeviceModulesTest {
  protected:
    // Opens both gates that set() asks about, so a test that wants one shut has to clear its flag.
    CallStatesTest() {
        calls.set_effects(&effects);
        open_or_on = true;
        ip_line_active = true;
    }
    RecordingEffects effects;
};

TEST_F(CallStatesTest, OwnerFollowsThePstnCall) {
    struct Case {
        DWORD pstn;
        DWORD ip;
        DWORD owner;
    };
    // The rows run in order on one state and build on each other. The fourth expects owner 0 only
    // because the third left 0 there and a ring during an IP call does not touch it.
    const Case cases[] = {
        {kOffering, kIdle, 1},  // a ring with the IP side idle
        {kConnected, kIdle, 1},     {kIdle, kIdle, 0},
        {kOffering, kConnected, 0},  // a ring during an IP call: owner unchanged
        {kIdle, kConnected, 2},      // the IP call has the set
    };
    for (const Case& c : cases) {
        // Writing the IP state directly makes it equal to the reported one, so set_ip() does not
        // run and the owner comes from set_pstn() alone.
        state.ip_call_state = c.ip;
        calls.set(true, c.pstn, c.ip);
        EXPECT_EQ(state.pstn_call_state, c.pstn);
        EXPECT_EQ(state.owner, c.owner) << c.pstn << " with IP " << c.ip;
    }
}

TEST_F(CallStatesTest, SameStateAgainChangesNothingAndLogsNothing) {
    calls.set(true, kConnected, kIdle);
    clear_log();
    effects.done.clear();
    // No handler assigns 7, so finding it afterwards shows that no branch wrote the owner.
    state.owner = 7;
    calls.set(true, kConnected, kIdle);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(effects.done.empty());
    EXPECT_EQ(state.owner, 7u);
}

TEST_F(CallStatesTest, NothingChangesWhileTheDeviceIsClosed) {
    open_or_on = false;
    // Both states differ from the stored idle, so only the closed device can hold them back.
    calls.set(true, kConnected, kConnected);
    EXPECT_EQ(state.pstn_call_state, kIdle);
    EXPECT_EQ(state.ip_call_state, kIdle);
}

TEST_F(CallStatesTest, IpStateOnlyWhileTheIpLineIsActive) {
    ip_line_active = false;
    calls.set(true, kIdle, kConnected);
    EXPECT_EQ(state.ip_call_state, kIdle);
    ip_line_active = true;
    // The same report counts this time: the refused call left the stored IP state idle, so it is
    // still a change.
    calls.set(true, kIdle, kConnected);
    EXPECT_EQ(state.ip_call_state, kConnected);
    EXPECT_EQ(state.owner, 2u);
    EXPECT_TRUE(logged(" **** IP CallState=;S256"));
}

TEST_F(CallStatesTest, LeavingOfferingStopsTheRinging) {
    calls.set(true, kOffering, kIdle);
    // A non-zero rest makes the reset visible when the state goes from 2 to 256.
    state.ring_timeout_left = 5;
    effects.done.clear();
    calls.set(true, kConnected, kIdle);
    EXPECT_EQ(state.ring_timeout_left, 0u);
    EXPECT_EQ(effects.done, std::vector<std::string>{"ringer off"});
    EXPECT_TRUE(logged(" **** PSTN CallState=;S2"));
    EXPECT_TRUE(logged(" **** PSTN CallState=;S256"));
}

TEST_F(CallStatesTest, IdleCallsSetTheIdleSwitchingOnlyWhenAskedTo) {
    calls.set(true, kConnected, kIdle);
    effects.done.clear();
    calls.set(false, kIdle, kIdle);
    EXPECT_EQ(effects.done, std::vector<std::string>{"dialog closed"});
    EXPECT_TRUE(logged(" *** Skipping SetIdleSwitching to prevent two clicks ***"));
    // The line has to leave idle first, since a second idle report would be no change and would
    // record nothing.
    calls.set(true, kConnected, kIdle);
    effects.done.clear();
    calls.set(true, kIdle, kIdle);
    EXPECT_EQ(effects.done, (std::vector<std::string>{"dialog closed", "idle switching"}));
}

TEST_F(CallStatesTest, EndOfAnIpCallPutsThePstnCallBackOnTheSet) {
    // Both calls are put up by direct writes, which record no effects and set no owner. The report
    // then changes only the IP line, so the list and owner 1 come from set_ip() alone.
    state.ip_call_state = kConnected;
    state.pstn_call_state = kConnected;
    calls.set(true, kConnected, kIdle);
    EXPECT_EQ(effects.done, (std::vector<std::string>{"dialog closed", "hold PI"}));
    EXPECT_EQ(state.owner, 1u);
}

TEST_F(CallStatesTest, TheCallDialogStaysOnlyForAnOverridingHeadset) {
    // A headset in with the setting on does not override by itself (a PSTN
    // client holds the device): the dialog closes.
    state.headset_in = true;
    write_setting(Setting::HeadsetOverridesSet, 1);
    struct Case {
        bool overrides;
        std::vector<std::string> done;
    };
    // Without an override, both endings close the dialog; with one, neither records anything.
    const Case cases[] = {{false, {"dialog closed"}}, {true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides);
        effects.overrides = c.overrides;
        // The IP call ends while the PSTN call goes on ...
        state.pstn_call_state = kConnected;
        state.ip_call_state = kConnected;
        effects.done.clear();
        // Passing false keeps the hold switching out of the list, leaving only the dialog to
        // compare.
        calls.set(false, kConnected, kIdle);
        EXPECT_EQ(effects.done, c.done);
        // ... and the PSTN call ends while the IP call goes on.
        state.pstn_call_state = kConnected;
        // Put back because the first half left the IP line idle; without this the report below
        // would change that line too.
        state.ip_call_state = kConnected;
        effects.done.clear();
        // Same expectation by the other route: here the PSTN line goes idle and set_pstn() makes
        // the headset check.
        calls.set(false, kIdle, kConnected);
        EXPECT_EQ(effects.done, c.done);
    }
}

TEST_F(CallStatesTest, CallWaitingToneStopsOnceNeitherCallIsOffering) {
    // 4 is the call-waiting tone; with another value stop_call_waiting_tone() would return at
    // once.
    state.repeat_tone = 4;
    state.repeat_count = 3;
    // The PSTN call is already connected here, but the stored IP state is now offering, which is
    // enough to keep the tone. The next report moves that to 256 and the tone ends.
    calls.set(true, kConnected, kOffering);
    EXPECT_EQ(state.repeat_tone, 4) << "the IP call still offers";
    calls.set(true, kConnected, kConnected);
    EXPECT_EQ(state.repeat_tone, -1);
    EXPECT_EQ(state.repeat_count, 0u);
    EXPECT_TRUE(logged(" Stopped call-waiting tone (call state changed)..."));
}

}  // namespace
}  // namespace mv::hidden
