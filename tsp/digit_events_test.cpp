// Digits and keys through the device event handler: where each digit goes
// by its origin, the characters and keypad buttons of the codes, digit
// monitoring, gathering into TAPI's buffer, manual dialing and the feature
// buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/device_event_codes.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/digit_events.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/event_test_base.h"
#include "tsp/testing/tapi_recorder.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace de = device_event;

constexpr HTAPICALL A = 0xA1;

// A button as the phone was told it: button, mode, state.
using Button = std::tuple<DWORD, DWORD, DWORD>;
// A digit as the line was told it: character, mode.
using Digit = std::pair<WCHAR, DWORD>;

constexpr DWORD KEYPAD = PHONEBUTTONMODE_KEYPAD;
constexpr DWORD FEATURE = PHONEBUTTONMODE_FEATURE;
constexpr DWORD DOWN = PHONEBUTTONSTATE_DOWN;
constexpr DWORD UP = PHONEBUTTONSTATE_UP;

// Each test drives the real event handler and then compares the recorded TAPI events with exact
// lists, so a surplus, missing or misordered event fails it.
class DigitEventTest : public EventTestBase {
  protected:
    void SetUp() override {
        EventTestBase::SetUp();
        start_link();
        prepare();
    }
    // Called again for each row of the table tests, so nothing recorded or set by one row reaches
    // the next. Both phone masks are wide open, so a missing button is due to the routing and not
    // to a mask.
    void prepare() {
        reset();
        line().phone_button_mode_mask = KEYPAD | FEATURE;
        line().phone_button_state_mask = DOWN | UP;
        line().digit_monitor_modes = LINEDIGITMODE_DTMF;
    }
    // A key pressed and let go.
    void key(DWORD digit, DWORD origin) {
        // The digit code is the event's parameter and the origin its value. The key-up follows at
        // once, so the stored key is back to kNoKeyDown after each call.
        event(de::kDtmf, digit, origin);
        event(de::kDtmfEnd, digit, origin);
    }
    // Takes only PHONE_BUTTON messages, so phone state reports do not disturb the comparison.
    static std::vector<Button> buttons() {
        std::vector<Button> out;
        for (const auto& e : PhoneEvents())
            if (e.message == PHONE_BUTTON)
                out.emplace_back(static_cast<DWORD>(e.param1), static_cast<DWORD>(e.param2),
                                 static_cast<DWORD>(e.param3));
        return out;
    }
    static std::vector<Digit> digits() {
        std::vector<Digit> out;
        for (const auto& e : LineEvents())
            if (e.message == LINE_MONITORDIGITS)
                out.emplace_back(static_cast<WCHAR>(e.param1), static_cast<DWORD>(e.param2));
        return out;
    }
};

// Digit 5 goes through each branch of DispatchDtmf. The last row sets "DefaultDTMFFromLocal" with
// the handset on hook and still expects the line, since that setting counts only off hook.
TEST_F(DigitEventTest, EachDigitGoesToThePhoneOrTheLineByItsOrigin) {
    const std::vector<Button> to_phone{{5, KEYPAD, DOWN}, {5, KEYPAD, UP}};
    // One entry for a whole key press: prepare() monitors DTMF without DTMFEND, so the key-up is
    // not reported.
    const std::vector<Digit> to_line{{u'5', LINEDIGITMODE_DTMF}};
    const struct {
        const char* name;
        DWORD origin;
        DWORD state;
        bool off_hook;
        DWORD from_local;  // "DefaultDTMFFromLocal"
        bool phone;
    } cases[] = {
        {"the telephone set, during a talk", de::kOriginLocal, LINECALLSTATE_CONNECTED, false, 0,
         true},
        {"the line, during a talk", de::kOriginLine, LINECALLSTATE_CONNECTED, true, 1, false},
        {"unknown, handset off hook, before the talk", de::kOriginUnknown, LINECALLSTATE_DIALTONE,
         true, 0, true},
        {"unknown, handset off hook, talking", de::kOriginUnknown, LINECALLSTATE_CONNECTED, true, 0,
         false},
        {"unknown, handset off hook, talking, local by default", de::kOriginUnknown,
         LINECALLSTATE_CONNECTED, true, 1, true},
        {"unknown, handset on hook", de::kOriginUnknown, LINECALLSTATE_DIALTONE, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        {
            // The lock covers the setup only and is given back before the keys are sent.
            const ProviderGuard guard;
            put_call(A, c.state);
            SetHandsetOffHook(c.off_hook);
            line().default_dtmf_from_local = static_cast<BYTE>(c.from_local);
        }
        key(5, c.origin);
        // Each row checks both sides: the digit must reach its target and must not show up at the
        // other one.
        EXPECT_EQ(buttons(), c.phone ? to_phone : std::vector<Button>{});
        EXPECT_EQ(digits(), c.phone ? std::vector<Digit>{} : to_line);
    }
}

// Each code is pressed twice, first from the line for its character and then from the telephone
// set for its button. Code 14 gives "*" and button 10; code 10 gives "A" and no button at all.
TEST_F(DigitEventTest, StarAndTheLettersHaveTheirCharactersAndButtons) {
    const struct {
        DWORD code;
        WCHAR character;
        std::vector<Button> phone;
    } cases[] = {
        {14, u'*', {{10, KEYPAD, DOWN}, {10, KEYPAD, UP}}},
        {15, u'#', {{11, KEYPAD, DOWN}, {11, KEYPAD, UP}}},
        {10, u'A', {}},  // A to D are never the phone's buttons
        {13, u'D', {}},
        {0, u'0', {{0, KEYPAD, DOWN}, {0, KEYPAD, UP}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        prepare();
        put_call(A, LINECALLSTATE_CONNECTED);
        key(c.code, de::kOriginLine);
        EXPECT_EQ(digits(), (std::vector<Digit>{{c.character, LINEDIGITMODE_DTMF}}));
        // Empties the record, so the second press is judged by itself.
        ResetTapiRecorder();
        key(c.code, de::kOriginLocal);
        EXPECT_EQ(buttons(), c.phone);
    }
    // Codes past 15 have no character but keep their number as the button, so 16 reads "?" and 33
    // stays 33.
    EXPECT_EQ(DigitCharacter(16), u'?');
    EXPECT_EQ(KeypadButtonId(33), 33);
}

// Only DTMFEND is asked for, yet the DTMF entry is expected first, because LineDigit reports a
// key-down for any nonzero mode.
TEST_F(DigitEventTest, DigitEndIsReportedAtKeyUpWhenMonitored) {
    line().digit_monitor_modes = LINEDIGITMODE_DTMFEND;
    put_call(A, LINECALLSTATE_CONNECTED);
    key(7, de::kOriginLine);
    EXPECT_EQ(digits(),
              (std::vector<Digit>{{u'7', LINEDIGITMODE_DTMF}, {u'7', LINEDIGITMODE_DTMFEND}}));
}

// No key-down is stored when the end arrives, so DtmfEndEvent logs it, dispatches the down itself,
// then the up, and leaves kNoKeyDown behind.
TEST_F(DigitEventTest, ADigitEndWithoutItsKeyDownReportsTheKeyDownFirst) {
    put_call(A, LINECALLSTATE_CONNECTED);
    event(de::kDtmfEnd, 3, de::kOriginLocal);
    EXPECT_EQ(buttons(), (std::vector<Button>{{3, KEYPAD, DOWN}, {3, KEYPAD, UP}}));
    EXPECT_TRUE(hidden_.has_line(" ********* Forgot to send DTMF 3 *******"));
    EXPECT_EQ(TheDeviceEventState().phone_key, kNoKeyDown);
}

// The digit comes from the line while no call is active, so LineDigit stores the character and
// returns before it gathers or monitors.
TEST_F(DigitEventTest, DigitsWithoutACallReachNeitherTheLineNorManualDialing) {
    key(4, de::kOriginLine);
    EXPECT_TRUE(digits().empty());
}

// TAPI's buffer with guard characters after the room it lent.
struct GatherBuffer {
    // Four places past the lent room hold "~"; a store beyond the room would change one of them.
    static constexpr std::size_t kGuard = 4;
    explicit GatherBuffer(std::size_t room) : chars(room + kGuard, u'~') {}
    std::u16string text(std::size_t room) const { return chars.substr(0, room); }
    bool guard_intact(std::size_t room) const {
        return chars.substr(room) == std::u16string(kGuard, u'~');
    }
    std::u16string chars;
};

// In the first row the fourth digit fills the room, so no zero is written and the fifth key finds
// no gather. In the second, "#" is stored at index 2 and the zero at index 3, and the last two
// places stay "~"; the length 6 keeps that embedded zero in the expected string. In the third, "#"
// takes the last of 3 places, and TERMDIGIT wins over BUFFERFULL.
TEST_F(DigitEventTest, AGatherEndsWhenItsBufferIsFullOrAtItsTerminator) {
    const struct {
        const char* name;
        DWORD room;
        const char16_t* terminators;
        std::vector<DWORD> keys;
        DWORD reason;
        std::u16string buffer;  // the room as it ends
    } cases[] = {
        {"buffer full, no room for a terminator",
         4,
         u"",
         {1, 2, 3, 4, 5},
         LINEGATHERTERM_BUFFERFULL,
         u"1234"},
        {"the terminator is stored and terminated",
         6,
         u"#*",
         {1, 2, 15},
         LINEGATHERTERM_TERMDIGIT,
         std::u16string(u"12#\0~~", 6)},
        {"the terminator fills the last place",
         3,
         u"#",
         {1, 2, 15},
         LINEGATHERTERM_TERMDIGIT,
         u"12#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        // Monitoring is off to show that gathering does not depend on it.
        line().digit_monitor_modes = 0;
        put_call(A, LINECALLSTATE_CONNECTED);
        GatherBuffer b(c.room);
        line().gather_state = 1;
        line().gather_buffer = b.chars.data();
        line().gather_buffer_digits = c.room;
        line().gather_end_to_end_id = 0x42;
        line().gather_inter_timeout = 3;
        // Stops at the text's zero or after 16 characters; is_termination likewise reads the list
        // up to its first zero.
        for (std::size_t i = 0; i < 16 && c.terminators[i]; ++i)
            line().gather_termination[i] = c.terminators[i];
        for (DWORD k : c.keys) key(k, de::kOriginLine);
        EXPECT_EQ(b.text(c.room), c.buffer);
        EXPECT_TRUE(b.guard_intact(c.room));
        std::vector<DWORD> reasons;
        for (const auto& e : LineEvents())
            if (e.message == LINE_GATHERDIGITS) {
                // The event carries the reason first and then the end-to-end ID, which must be the
                // 0x42 set above.
                reasons.push_back(static_cast<DWORD>(e.param1));
                EXPECT_EQ(e.param2, 0x42u);
            }
        // Compared as a list, so a second end of the same gather would fail too.
        EXPECT_EQ(reasons, std::vector<DWORD>{c.reason});
        // The state and the buffer pointer are cleared when the gather ends, so a later digit
        // cannot write into TAPI's buffer.
        EXPECT_EQ(line().gather_state, 0u);
        EXPECT_EQ(line().gather_buffer, nullptr);
    }
}

TEST_F(DigitEventTest, EachGatheredDigitRestartsTheInterDigitTimeout) {
    put_call(A, LINECALLSTATE_CONNECTED);
    GatherBuffer b(8);
    line().gather_state = 1;
    line().gather_buffer = b.chars.data();
    line().gather_buffer_digits = 8;
    line().gather_inter_timeout = 3;
    // Starts at 1, unlike the timeout of 3, so reading 3 afterwards proves the restart. One digit
    // in a room of 8 leaves the gather running.
    TheDelayedActions().gather_countdown = 1;
    key(9, de::kOriginLine);
    EXPECT_EQ(TheDelayedActions().gather_countdown, 3u);
    EXPECT_EQ(line().gather_collected, 1u);
}

// The first digit moves the call from dial tone to dialing and the second finds it there; both are
// added to the two number texts, and code 14 is added as "*".
TEST_F(DigitEventTest, DigitsOnTheSetDialByHandWhileTheDialCountdownRuns) {
    {
        const ProviderGuard guard;
        put_call(A, LINECALLSTATE_DIALTONE);
        StartDialPhase();
        // Any nonzero value admits manual dialing; 1 is set so that the restart to
        // manual_dialing_timeout can be seen below.
        TheDelayedActions().dial_countdown = 1;
    }
    key(7, de::kOriginLocal);
    key(14, de::kOriginLocal);
    const ProviderGuard guard;
    EXPECT_EQ(std::u16string(line().active->destination), u"7*");
    EXPECT_EQ(std::u16string(line().active->displayable), u"7*");
    EXPECT_EQ(line().active->state, LINECALLSTATE_DIALING);
    EXPECT_EQ(PendingAction(), kPhaseDialing);
    EXPECT_EQ(TheDelayedActions().dial_countdown, line().manual_dialing_timeout);
    std::size_t called_id = 0;
    // Each comparison adds 0 or 1; two digits must give two called-ID reports.
    for (const auto& e : LineEvents())
        called_id += e.message == LINE_CALLINFO && e.param1 == LINECALLINFOSTATE_CALLEDID;
    EXPECT_EQ(called_id, 2u);
    // Without the countdown a digit dials nothing.
    TheDelayedActions().dial_countdown = 0;
    // The outer guard lasts to the end of the test, so the lock is given up around this key and
    // taken again for the last check. The three objects end in reverse order, which keeps the
    // lock's holds nested.
    ProviderUnlocked unlocked;
    key(1, de::kOriginLocal);
    const ProviderGuard again;
    EXPECT_EQ(std::u16string(line().active->destination), u"7*");
}

// The mute rows both pass 0 and still differ, since their code sets the state. For the other keys
// 0 is down and any other value up, so 1 and 2 both give UP.
TEST_F(DigitEventTest, KeysAndTheFlashAreThePhonesFeatureButtons) {
    const struct {
        DWORD code;
        DWORD parameter;
        std::vector<Button> buttons;
    } cases[] = {
        {de::kHookFlash, 0, {{12, FEATURE, DOWN}, {12, FEATURE, UP}}},
        {de::kMuteOn, 0, {{13, FEATURE, DOWN}}},
        {de::kMuteOff, 0, {{13, FEATURE, UP}}},
        {de::kRedial, 0, {{14, FEATURE, DOWN}}},
        {de::kSendKey, 1, {{15, FEATURE, UP}}},
        {de::kVolumeDown, 0, {{16, FEATURE, DOWN}}},
        {de::kVolumeUp, 2, {{17, FEATURE, UP}}},
        {de::kHotKey, 0, {{18, FEATURE, DOWN}}},
        // A pulse digit is the keypad's alone.
        {de::kPulseDigit, 3, {{3, KEYPAD, DOWN}, {3, KEYPAD, UP}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        prepare();
        put_call(A, LINECALLSTATE_CONNECTED);
        event(c.code, c.parameter);
        EXPECT_EQ(buttons(), c.buttons);
        // A call is connected and DTMF is monitored, so an empty list shows that these keys never
        // reach the line.
        EXPECT_TRUE(digits().empty());
    }
    // A phone that asks for no feature buttons hears none.
    prepare();
    // Only the mode mask is narrowed; the state mask still admits both states, so the silence
    // comes from the mode test.
    line().phone_button_mode_mask = KEYPAD;
    event(de::kHookFlash);
    EXPECT_TRUE(buttons().empty());
}

}  // namespace
}  // namespace mv::tsp
