// Caller ID through the device event handler: messages as the simulated
// adapter builds them (and cut or hand-made ones), the flags and texts the
// call gets, message waiting, and which call a caller ID belongs to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/device_event_codes.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "sim/usb/caller_id_message.h"
#include "tsp/delayed_action.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/event_test_base.h"
#include "tsp/testing/tapi_recorder.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace de = device_event;

constexpr HTAPICALL A = 0xA1;
// The handle expected for the first call the provider makes once the recorder counts from 0x100.
constexpr HTAPICALL kNew = 0x100;
constexpr DWORD kMessageWaitingMask = LINEDEVSTATE_MSGWAITON | LINEDEVSTATE_MSGWAITOFF;

// The date fields are the same for every message, so cases differ only in number and name.
std::vector<BYTE> message(const std::string& number, const std::string& name) {
    return sim::usb::caller_id_message(number, name, {12, 24, 18, 30});
}

std::string text(const WCHAR* w) {
    return Narrow(w);
}

class CallerIdEventTest : public EventTestBase {
  protected:
    void SetUp() override {
        EventTestBase::SetUp();
        start_link();
    }
    // The byte count goes in twice, as the event's value and as the length of its data.
    void caller_id(const std::vector<BYTE>& data, DWORD code = de::kCallerId) {
        event(code, static_cast<DWORD>(data.size()), 0, data.data(),
              static_cast<DWORD>(data.size()));
    }
    // Keeps one handle for each notice, in order, so comparing with a one-element vector also
    // proves that the notice came only once.
    static std::vector<HTAPICALL> caller_id_notices() {
        std::vector<HTAPICALL> out;
        for (const auto& e : LineEvents())
            if (e.message == LINE_CALLINFO && e.param1 == LINECALLINFOSTATE_CALLERID)
                out.push_back(e.htCall);
        return out;
    }
};

// Each case starts with no call, so it runs through the branch of for_active that makes one, even
// when the stream holds neither number nor name. In the single-data case the length byte 12 covers
// eight date digits and the four digits of "5551".
TEST_F(CallerIdEventTest, TheNumberAndNameGiveTheCallersTextsAndFlags) {
    // One digit more than fits: 39 are kept and the last place of the array holds the terminator.
    const std::string forty(40, '7');
    const struct {
        const char* name;
        std::vector<BYTE> data;
        std::string number, caller;
        DWORD flags;
    } cases[] = {
        {"number and name", message("5551234", "JOHN"), "5551234", "JOHN",
         LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME},
        {"number alone", message("5551234", ""), "5551234", "", LINECALLPARTYID_ADDRESS},
        {"out of area", message("O", ""), "", "", LINECALLPARTYID_OUTOFAREA},
        {"out of area with a name", message("O", "JOHN"), "", "JOHN",
         LINECALLPARTYID_OUTOFAREA | LINECALLPARTYID_NAME},
        {"private", message("P", ""), "", "", LINECALLPARTYID_BLOCKED},
        {"no number", message("", ""), "", "", LINECALLPARTYID_UNAVAIL},
        {"a name without a number", message("", "JOHN"), "", "JOHN", LINECALLPARTYID_NAME},
        {"a number cut to its 39 characters", message(forty, ""), forty.substr(0, 39), "",
         LINECALLPARTYID_ADDRESS},
        // SDMF: eight date digits, then the number.
        {"a single-data message",
         {0x04, 12, '1', '2', '2', '4', '1', '8', '3', '0', '5', '5', '5', '1'},
         "5551",
         "",
         LINECALLPARTYID_ADDRESS},
        {"a type without its length byte", {0x80, 5, 0x02}, "", "", LINECALLPARTYID_UNAVAIL},
        {"an empty stream", {0x00, 0x02, 0x01, '5'}, "", "", LINECALLPARTYID_UNAVAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        caller_id(c.data);
        const ProviderGuard guard;
        // Caller ID before the first ring makes the incoming call.
        ASSERT_NE(line().active, nullptr);
        EXPECT_EQ(line().active->htCall, kNew);
        EXPECT_EQ(line().active->state, LINECALLSTATE_OFFERING);
        EXPECT_EQ(text(line().active->caller_number), c.number);
        EXPECT_EQ(text(line().active->caller_name), c.caller);
        EXPECT_EQ(line().active->caller_id_flags, c.flags);
        EXPECT_EQ(caller_id_notices(), std::vector<HTAPICALL>{kNew});
        // for_active loads this from the kIncomingRingsTimeout setting before it makes the call.
        EXPECT_EQ(TheDelayedActions().hangup_countdown, 8u);
    }
}

TEST_F(CallerIdEventTest, AValueCutByTheDataReadsAsEmptyAndTheDataStaysAsItCame) {
    std::vector<BYTE> data = message("5551234", "JOHN");
    // The name's length byte still announces four characters, so the name now runs past the end
    // and is dropped whole, not shortened to "JOH".
    data.pop_back();  // the name's last byte is missing
    const std::vector<BYTE> before = data;
    // The call is already OFFERING, so for_active neither makes a call nor changes a state; the
    // one notice must carry handle A.
    put_call(A, LINECALLSTATE_OFFERING);
    caller_id(data);
    EXPECT_EQ(data, before);
    const ProviderGuard guard;
    EXPECT_EQ(text(line().active->caller_number), "5551234");
    EXPECT_EQ(text(line().active->caller_name), "");
    EXPECT_EQ(line().active->caller_id_flags, LINECALLPARTYID_ADDRESS);
    EXPECT_EQ(caller_id_notices(), std::vector<HTAPICALL>{A});
}

TEST_F(CallerIdEventTest, MessageWaitingAloneChangesOnlyTheFlag) {
    const struct {
        const char* name;
        std::vector<BYTE> data;
        BYTE flag;
        DWORD notice;
    } cases[] = {
        {"visual indicator on", {0x82, 3, 0x0B, 1, 0xFF}, 1, LINEDEVSTATE_MSGWAITON},
        {"visual indicator off", {0x82, 3, 0x0B, 1, 0x00}, 0, LINEDEVSTATE_MSGWAITOFF},
        {"single-data indicator on", {0x06, 3, 'B', 'B', 'B'}, 1, LINEDEVSTATE_MSGWAITON},
        {"single-data indicator off", {0x06, 3, 'o', 'o', 'o'}, 0, LINEDEVSTATE_MSGWAITOFF},
        {"an indicator cut by the data reads as off",
         {0x82, 3, 0x0B, 1},
         0,
         LINEDEVSTATE_MSGWAITOFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Both bits are set so that one mask serves the on cases and the off cases.
        line().line_dev_state_mask = kMessageWaitingMask;
        // The flag starts at the opposite of the expected value, so the check below cannot pass
        // unless the event changed it.
        line().message_waiting = c.flag ? 0 : 1;
        caller_id(c.data);
        const ProviderGuard guard;
        EXPECT_EQ(line().message_waiting, c.flag);
        // The single message shows that DecodeCallerId returned after the indicator: neither a
        // call state nor a LINE_CALLINFO followed.
        EXPECT_EQ(line_messages(), std::vector<DWORD>{LINE_LINEDEVSTATE});
        EXPECT_EQ(line_message(LINE_LINEDEVSTATE)->param1, c.notice);
        EXPECT_EQ(line().active, nullptr);  // no call for a notice alone
    }
}

TEST_F(CallerIdEventTest, WithoutBtCallerIdNoCallIsMadeBeforeTheRing) {
    // With the setting at 0, for_active returns before it touches the countdown or makes a call,
    // so the number and name are dropped without any event.
    setting(hidden_value::kHandleBtCallerId, 0);
    caller_id(message("5551234", "JOHN"));
    const ProviderGuard guard;
    EXPECT_EQ(line().active, nullptr);
    EXPECT_TRUE(LineEvents().empty());
}

// Sends two caller IDs to the same CONNECTED call. The first finds the guard running and goes to
// the active call, whose state stays as it is. DecodeCallerId then clears the guard, so the second
// takes the other path and lands in the consult slot, although far less than the guard's 60000 ms
// has passed.
TEST_F(CallerIdEventTest, OnATalkingCallTheAnswerGuardDecidesWhoseCallerIdItIs) {
    line().line_dev_state_mask = 0;
    {
        const ProviderGuard guard;
        put_call(A, LINECALLSTATE_CONNECTED);
        StartAnswerGuard(60000);
    }
    caller_id(message("5551234", "JOHN"));
    {
        // Just answered: the caller ID is the talking call's.
        const ProviderGuard guard;
        EXPECT_EQ(text(line().active->caller_number), "5551234");
        EXPECT_EQ(line().consult, nullptr);
        EXPECT_EQ(caller_id_notices(), std::vector<HTAPICALL>{A});
        EXPECT_FALSE(AnswerGuardRuns());  // used once
    }
    // Drops the notices of the first half and starts the handles at 0x100 again, which is why the
    // waiting call is expected as kNew.
    ResetTapiRecorder(0x100);
    caller_id(message("5559876", "MARY"), de::kCallWaitingCallerId);
    const ProviderGuard guard;
    // Later it is a waiting call's, which the call-waiting event makes.
    EXPECT_EQ(text(line().active->caller_number), "5551234");
    ASSERT_NE(line().consult, nullptr);
    EXPECT_EQ(line().consult->htCall, kNew);
    EXPECT_EQ(line().consult->state, LINECALLSTATE_OFFERING);
    EXPECT_EQ(text(line().consult->caller_number), "5559876");
    EXPECT_EQ(text(line().consult->caller_name), "MARY");
    EXPECT_EQ(line().consult->countdown, 15u);  // "Call-Waiting Timeout"
    // One state report in all: the waiting call is offered and the talking call's state is not
    // reported again.
    EXPECT_EQ(states(), (std::vector<State>{{kNew, LINECALLSTATE_OFFERING, 0}}));
    EXPECT_EQ(caller_id_notices(), std::vector<HTAPICALL>{kNew});
}

// Moves the tick offset instead of waiting. The guard starts at 0xFFFFFF00 and would end at 59744
// after the wrap (60000 - 256), a smaller number than its start, so a plain comparison of the two
// tick values would call it finished at once.
TEST_F(CallerIdEventTest, TheAnswerGuardOutlastsTheClocksWrap) {
    // The clock without its offset; subtracting it below makes timeGetTime() read about
    // 0xFFFFFF00.
    const DWORD raw = timeGetTime() - platform::tick_offset();
    platform::set_tick_offset(0xFFFFFF00u - raw);  // 256 ms before the wrap
    const ProviderGuard guard;
    StartAnswerGuard(60000);
    EXPECT_TRUE(AnswerGuardRuns());
    // The clock now reads about 744 (1000 - 256), with 1000 of the 60000 ms used.
    platform::set_tick_offset(platform::tick_offset() + 1000);  // past the wrap
    EXPECT_TRUE(AnswerGuardRuns());
    // 61000 ms have passed in all, which is beyond the guard's length.
    platform::set_tick_offset(platform::tick_offset() + 60000);
    EXPECT_FALSE(AnswerGuardRuns());
    // A guard of length zero does not run even at the moment it starts.
    StartAnswerGuard(0);
    EXPECT_FALSE(AnswerGuardRuns());
    // The offset outlives the test body, so it is put back for the tests that follow.
    platform::set_tick_offset(0);
}

}  // namespace
}  // namespace mv::tsp
