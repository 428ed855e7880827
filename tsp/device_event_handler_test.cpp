// The device event handler in one process: events handed to it as the
// dispatcher hands them, against a stand-in of the hidden window and with
// recording line and phone procedures in place of TAPI.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "platform/tapi/tapi_constants.h"
#include "platform/ui/message_box.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_event_handler.h"
#include "tsp/event_state.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/event_test_base.h"
#include "tsp/testing/tapi_recorder.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace de = device_event;
namespace dc = device_command;
namespace hv = hidden_value;

// Handle of the call that exists before the events. It differs from kNew, so an expected state
// shows whether the existing call or a newly made one was moved.
constexpr HTAPICALL A = 0xA1;
constexpr HTAPICALL kNew = 0x100;  // the handle TAPI gives a new call

constexpr DWORD CONNECTED = LINECALLSTATE_CONNECTED;
constexpr DWORD OFFERING = LINECALLSTATE_OFFERING;
constexpr DWORD DIALTONE = LINECALLSTATE_DIALTONE;
constexpr DWORD DISCONNECTED = LINECALLSTATE_DISCONNECTED;
constexpr DWORD PROCEEDING = LINECALLSTATE_PROCEEDING;
constexpr DWORD RINGBACK = LINECALLSTATE_RINGBACK;
constexpr DWORD BUSY = LINECALLSTATE_BUSY;
constexpr DWORD UNKNOWN = LINECALLSTATE_UNKNOWN;

// A command and its parameter, in the form Row::commands takes. Rows list it where an event is to
// end call-progress detection, such as busy after dialing.
constexpr std::pair<DWORD, DWORD> kStopProgress{dc::kDial, dc::kDialStopDetection};

// One event of a row. The parameter defaults to 0, so {de::kBusy} is enough; events that need a
// value or data bytes are sent by the separate tests further down.
struct Event {
    DWORD code;
    DWORD parameter = 0;
};

// One scenario: the state before, the events, and what must be seen after them. The rows are
// filled by position, so a field put in the middle shifts the values of the rows that reach past
// it; new fields belong at the end, with a default.
struct Row {
    const char* name;
    // Put in force before the first event. Many events are judged by it: the same time-out gives
    // LINEDISCONNECTMODE_NODIALTONE under kActionDial but dial tone under
    // kPhaseDialToneAfterOffHook.
    LONG pending;
    DWORD active;  // the `Active` call's state; 0: no call
    // Set before the events; settings not named here keep their defaults, and some rows rely on
    // that, such as the ten ringbacks that end a call.
    std::vector<std::pair<DwordValue, DWORD>> settings;
    std::vector<Event> events;
    // The whole list is compared, in order. An empty list therefore claims that no call state was
    // reported, as for a ring during a talk.
    std::vector<State> states;
    std::vector<DWORD> messages;      // line messages other than call states
    std::vector<Message> phone = {};  // phone messages
    // Compared in every row, also where it is left out; the default then claims that nothing is
    // pending any more.
    LONG pending_after = kNoPendingAction;
    // An empty list does not claim that nothing was sent: the row with voice between the bursts
    // leaves it empty, although that path calls SendDeviceCommand.
    std::vector<std::pair<DWORD, DWORD>> commands = {};  // sent in this order
    // When null, the log is not looked at.
    const char* log = nullptr;                           // a line logged
    // Runs under the lock after the call and the pending action are in place, so it can override
    // what run has set, for instance by closing the device.
    std::function<void(ATSPLineData&)> prepare = nullptr;
    // Runs under the lock after the other comparisons, for fields that no column covers.
    std::function<void(ATSPLineData&)> check = nullptr;
};

// Carries the table runner. The tests after the table use the same fixture but set up their state
// by hand.
class DeviceEventHandlerTest : public EventTestBase {
  protected:
    void SetUp() override {
        EventTestBase::SetUp();
        start_link();
    }
    void run(const Row& r) {
        // The rows share one test, so the row's name in the trace is what tells a failure of one
        // from another.
        SCOPED_TRACE(r.name);
        // Comes first, so that the masks, settings and call set below are not undone by it.
        reset();
        // The two masks name the states the rows expect messages about: ringing for the ring rows,
        // message waiting for the dial tone rows, the hookswitch for lifting and hanging up,
        // PHONESTATE_OTHER for the headset.
        line().line_dev_state_mask = LINEDEVSTATE_RINGING | LINEDEVSTATE_MSGWAITON |
                                     LINEDEVSTATE_MSGWAITOFF | LINEDEVSTATE_DISCONNECTED;
        line().phone_state_mask = PHONESTATE_HANDSETHOOKSWITCH | PHONESTATE_OTHER;
        for (const auto& [v, value] : r.settings) setting(v, value);
        {
            // The guard lives only in this block. The handler takes its own for each event, so the
            // lock is let go before the events are sent.
            const ProviderGuard guard;
            // With 0 no call is put in, and a handle in the expected states must then be kNew.
            if (r.active) put_call(A, r.active);
            line().dial_tone_mode = LINEDIALTONEMODE_NORMAL;  // as a call's dialing sets it
            SetPendingAction(r.pending);
            // Last in the block, so that its changes win over the values set above.
            if (r.prepare) r.prepare(line());
        }
        // The events go in one after another on the same state. That is how the ringback rows
        // count: nine leave the call in RINGBACK, and the tenth disconnects it with
        // LINEDISCONNECTMODE_NOANSWER.
        for (const Event& e : r.events) event(e.code, e.parameter);
        // Taken again because the comparisons and the row's check read provider state.
        const ProviderGuard guard;
        // EXPECT rather than ASSERT from here on, so that one mismatch hides none of the others
        // and the settings below are still put back.
        EXPECT_EQ(states(), r.states);
        EXPECT_EQ(line_messages(), r.messages);
        EXPECT_EQ(phone_messages(), r.phone);
        EXPECT_EQ(PendingAction(), r.pending_after);
        EXPECT_TRUE(commands_in_order(r.commands));
        if (r.log) {
            EXPECT_TRUE(hidden_.has_line(r.log)) << r.log;
        }
        // An ASSERT inside the lambda returns from the lambda alone, so the settings are restored
        // even when the check fails.
        if (r.check) r.check(line());
        // The settings go back to their defaults for the next row.
        for (const auto& [v, value] : r.settings) setting(v, v.default_value);
    }
};

// Walks the handler through its rows with one table. Neighbouring rows often differ in a single
// input, so that the input can be seen to decide: busy with and without the remote-disconnect
// count, a hang-up with and without the hookswitch on the set.
TEST_F(DeviceEventHandlerTest, EachEventMovesTheCallAndTellsTapi) {
    // To read a row, take "busy after dialing": 105 is pending and the call is PROCEEDING; one
    // busy event must report BUSY with LINEBUSYMODE_STATION, send no other line or phone message,
    // leave -1 pending and send kStopProgress. Reorder from the same start gives
    // LINEBUSYMODE_TRUNK. The remote-disconnect rows start with a setting of 1: two busy bursts
    // and a reorder end the call, while voice after the second burst clears the count, so two more
    // bursts are not enough.
    const Row rows[] = {
        {"a ring with a pattern makes an offering call",
         -1,
         0,
         {},
         {{de::kRing, 0x00020001}},
         {{kNew, OFFERING, 0}},
         {LINE_NEWCALL, LINE_LINEDEVSTATE},
         {},
         -1,
         {},
         nullptr,
         nullptr,
         [](ATSPLineData& l) {
             // The ring found no call and must have made one. ASSERT stops the lambda here if it
             // did not, before the pointer is used below.
             ASSERT_NE(l.active, nullptr);
             EXPECT_EQ(l.active->media_mode, LINEMEDIAMODE_INTERACTIVEVOICE);
             const auto ringing = line_message(LINE_LINEDEVSTATE);
             ASSERT_TRUE(ringing);
             EXPECT_EQ(ringing->param1, LINEDEVSTATE_RINGING);
             // The high word of 0x00020001 is 2, and the reported mode is one more. A high word of
             // 0 gives mode 1, as the log line of the next row shows.
             EXPECT_EQ(ringing->param2, 3u);  // (0x0002 >> 16) + 1
             EXPECT_EQ(ringing->param3, 0u);  // the first ring
             // The counter already includes this ring, while param3 above numbers the first ring
             // 0.
             EXPECT_EQ(TheDelayedActions().ring_counter, 1u);
             // The row changes no setting, so the countdown starts at the default.
             EXPECT_EQ(TheDelayedActions().hangup_countdown,
                       hv::kIncomingRingsTimeout.default_value);
         }},
        {"a media index past the table is taken as unknown",
         -1,
         0,
         {},
         {{de::kRing, 0x0009}},
         {{kNew, OFFERING, 0}},
         {LINE_NEWCALL, LINE_LINEDEVSTATE},
         {},
         -1,
         {},
         " RING: mode=00000001 media=00000006"},
        {"the next ring of an offered call",
         -1,
         OFFERING,
         {},
         {{de::kRing, 0}},
         {},
         {LINE_LINEDEVSTATE}},
        {"a ring during a talk", -1, CONNECTED, {}, {{de::kRing, 0}}, {}, {}},
        {"a ring while a call is analysed", 105, PROCEEDING, {}, {{de::kRing, 0}}, {}, {}, {}, 105},
        {"special information past the table",
         -1,
         CONNECTED,
         {},
         {{de::kSpecialInfoTone, 9}},
         {{A, LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_UNKNOWN}},
         {},
         {},
         -1,
         {kStopProgress}},
        {"special information: no circuit",
         -1,
         CONNECTED,
         {},
         {{de::kSpecialInfoTone, 2}},
         {{A, LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_NOCIRCUIT}},
         {}},
        {"the third busy burst ends a talk with the remote-disconnect count",
         106,
         CONNECTED,
         {{hv::kRemoteDisconnectCountdown, 1}},
         {{de::kBusy}, {de::kBusy}, {de::kReorder}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NORMAL}},
         {},
         {},
         -1,
         {{dc::kDetectMode, 16}, {dc::kDial, dc::kDialDetectAfterDialing}, kStopProgress},
         " *** Remote disconnect counter = 1 ***"},
        {"voice between the bursts starts the count again",
         106,
         CONNECTED,
         {{hv::kRemoteDisconnectCountdown, 1}},
         {{de::kBusy}, {de::kBusy}, {de::kVoice}, {de::kBusy}, {de::kBusy}},
         {},
         {},
         {},
         106,
         {},
         "!*** Remote disconnect canceled !!! ***"},
        {"busy ends a talk at once without the count",
         106,
         CONNECTED,
         {},
         {{de::kBusy}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NORMAL}},
         {}},
        {"busy after dialing",
         105,
         PROCEEDING,
         {},
         {{de::kBusy}},
         {{A, BUSY, LINEBUSYMODE_STATION}},
         {},
         {},
         -1,
         {kStopProgress}},
        {"reorder after dialing",
         105,
         PROCEEDING,
         {},
         {{de::kReorder}},
         {{A, BUSY, LINEBUSYMODE_TRUNK}},
         {}},
        {"busy with the automatic hang-up",
         105,
         PROCEEDING,
         {{hv::kBusyHangup, 1}},
         {{de::kBusy}},
         {{A, BUSY, LINEBUSYMODE_STATION}},
         {},
         {},
         kActionBusyHangUp},
        {"busy with call progress going on",
         105,
         PROCEEDING,
         {{hv::kBusyContinue, 1}},
         {{de::kBusy}},
         {{A, BUSY, LINEBUSYMODE_STATION}},
         {},
         {},
         -1,
         {kStopProgress, {dc::kDial, dc::kDialDetectAfterDialing}}},
        {"the tenth ringback is no answer",
         105,
         PROCEEDING,
         {},
         std::vector<Event>(10, Event{de::kRingback}),
         {{A, RINGBACK, 0}, {A, DISCONNECTED, LINEDISCONNECTMODE_NOANSWER}},
         {},
         {},
         -1,
         {{dc::kDetectMode, 2}, kStopProgress}},
        {"nine ringbacks keep the call",
         105,
         PROCEEDING,
         {},
         std::vector<Event>(9, Event{de::kRingback}),
         {{A, RINGBACK, 0}},
         {},
         {},
         105},
        {"a time-out after a stutter dial tone is dial tone",
         kActionDial,
         DIALTONE,
         {},
         {{de::kStutterDialTone}, {de::kDetectionTimeout}},
         {},
         {LINE_LINEDEVSTATE},
         {},
         kActionDial,
         {},
         " ****** Converting TIME-OUT to DIALTONE (stutter) (00000000) ******",
         nullptr,
         [](ATSPLineData& l) {
             // The stutter dial tone sets message_waiting, and the dial tone made from the
             // time-out must not clear it again, as an ordinary dial tone would. This is why the
             // row expects just one LINE_LINEDEVSTATE. Without the stutter event the same time-out
             // disconnects the call, as the next row shows.
             EXPECT_EQ(l.message_waiting, 1);
             // run starts each row with LINEDIALTONEMODE_NORMAL, so the 2 comes from the stutter
             // event.
             EXPECT_EQ(l.dial_tone_mode, 2u);
             EXPECT_EQ(TheDelayedActions().action_countdown, 1u);  // dialing a tick later
         }},
        {"a time-out without dial tone",
         kActionDial,
         DIALTONE,
         {},
         {{de::kDetectionTimeout}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE}},
         {}},
        {"a time-out in the dial tone after an off hook is dial tone",
         kPhaseDialToneAfterOffHook,
         UNKNOWN,
         {},
         {{de::kDetectionTimeout}},
         {{A, DIALTONE, LINEDIALTONEMODE_NORMAL}},
         {},
         {},
         kPhaseDialing},
        {"a time-out in ringback without a ringback count",
         105,
         RINGBACK,
         {{hv::kRingbacksToNoAnswer, 0}},
         {{de::kDetectionTimeout}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NOANSWER}},
         {}},
        {"a time-out in ringback with a ringback count",
         105,
         RINGBACK,
         {},
         {{de::kDetectionTimeout}},
         {},
         {},
         {},
         105},
        {"a time-out before ringback",
         105,
         PROCEEDING,
         {},
         {{de::kDetectionTimeout}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_UNREACHABLE}},
         {}},
        {"dial tone after an off hook",
         kPhaseDialToneAfterOffHook,
         UNKNOWN,
         {},
         {{de::kDialTone}},
         {{A, DIALTONE, LINEDIALTONEMODE_NORMAL}},
         {LINE_LINEDEVSTATE},
         {},
         kPhaseDialing,
         {kStopProgress},
         nullptr,
         [](ATSPLineData& l) { l.message_waiting = 1; },
         [](ATSPLineData& l) {
             // The row's prepare step set this to 1. An ordinary dial tone takes it back, which is
             // the one line message the row expects.
             EXPECT_EQ(l.message_waiting, 0);  // MSGWAITOFF
             // The handler first sets dial_countdown to 0 for this event, and the dial tone then
             // starts it anew. Were the handler to clear it after the row, the time-out for manual
             // dialing would be lost.
             EXPECT_EQ(TheDelayedActions().dial_countdown, l.manual_dialing_timeout);
         }},
        {"dial tone for a dialing a tick later",
         kActionDial,
         UNKNOWN,
         {},
         {{de::kDialTone}},
         {{A, DIALTONE, LINEDIALTONEMODE_NORMAL}},
         {},
         {},
         kActionDial,
         {},
         nullptr,
         nullptr,
         [](ATSPLineData&) { EXPECT_EQ(TheDelayedActions().action_countdown, 1u); }},
        {"dial tone at no dialing", 106, CONNECTED, {}, {{de::kDialTone}}, {}, {}, {}, 106},
        {"a digit while dial tone is looked for after an off hook stands for it",
         kPhaseDialToneAfterOffHook,
         UNKNOWN,
         {},
         {{de::kDtmf, 5}},
         {{A, DIALTONE, LINEDIALTONEMODE_NORMAL}},
         {},
         {},
         kPhaseDialing,
         {kStopProgress},
         " ****** DTMF within dialtone detection - just report default dialtone ******"},
        {"a flash while dial tone is looked for after an off hook stands for it",
         kPhaseDialToneAfterOffHook,
         UNKNOWN,
         {},
         {{de::kHookFlash}},
         {{A, DIALTONE, LINEDIALTONEMODE_NORMAL}},
         {},
         {},
         kPhaseDialing,
         {kStopProgress},
         " ****** FLASH within dialtone detection - just report default dialtone ******"},
        {"a stutter dial tone at no dialing",
         106,
         CONNECTED,
         {},
         {{de::kStutterDialTone}},
         {},
         {},
         {},
         106},
        {"voice answers the call dialed",
         105,
         RINGBACK,
         {},
         {{de::kVoice}},
         {{A, CONNECTED, 0}},
         {LINE_MONITORMEDIA},
         {},
         kPhaseTalking},
        {"the line current drops",
         106,
         CONNECTED,
         {},
         {{de::kLineCurrentDropped}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NORMAL}},
         {},
         {},
         -1,
         {kStopProgress}},
        {"confirmation tone",
         104,
         DIALTONE,
         {},
         {{de::kConfirmationTone}},
         {{A, DIALTONE, 0x10000}},
         {},
         {},
         104},
        {"the incoming call withdrawn",
         -1,
         OFFERING,
         {},
         {{4192}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NORMAL}},
         {}},
        {"the call rejected",
         -1,
         OFFERING,
         {},
         {{4193}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_REJECT}},
         {}},
        {"the call failed",
         -1,
         OFFERING,
         {},
         {{4339}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_TEMPFAILURE}},
         {}},
        {"lifting the handset answers an offered call",
         -1,
         OFFERING,
         {},
         {{de::kOffHook}},
         {{A, CONNECTED, 0}},
         {LINE_MONITORMEDIA},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         kPhaseTalkingOnSet,
         {},
         " *** Talking ! ***"},
        {"without the hookswitch on the set the handset does not answer",
         -1,
         OFFERING,
         {},
         {{de::kOffHook}},
         {},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         -1,
         {},
         " *** Skipping answering the call - TerminalMode... ***",
         [](ATSPLineData& l) { l.terminal_modes = kTerminalRingerOnSet; }},
        {"the virtual off hook answers whatever the routing",
         -1,
         OFFERING,
         {},
         {{system_event::kVirtualOffHook}},
         {{A, CONNECTED, 0}},
         {LINE_MONITORMEDIA},
         {},
         -1,
         {},
         nullptr,
         [](ATSPLineData& l) { l.terminal_modes = kTerminalRingerOnSet; }},
        {"lifting the handset with no call looks for dial tone",
         -1,
         0,
         {},
         {{de::kOffHook}},
         {{kNew, UNKNOWN, 0}},
         {LINE_NEWCALL, LINE_CALLINFO},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         kPhaseDialToneAfterOffHook,
         {{dc::kDialToneWait, 6}, {dc::kDetectMode, 56}, {dc::kDial, dc::kDialDetectDialTone}}},
        {"lifting the handset with no call and no dial-tone check",
         -1,
         0,
         {{hv::kCheckDialtoneAfterOffHook, 0}},
         {{de::kOffHook}},
         {{kNew, DIALTONE, LINEDIALTONEMODE_NORMAL}},
         {LINE_NEWCALL, LINE_CALLINFO},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         kPhaseDialing},
        {"a device without a handset makes no call",
         -1,
         0,
         {},
         {{de::kOffHook}},
         {},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         -1,
         {},
         nullptr,
         [](ATSPLineData& l) { l.capabilities = 0x000C; }},
        {"hanging up with \"On-Hook causes IDLE\" drops every call",
         106,
         CONNECTED,
         {},
         {{de::kOnHook}},
         {{A, LINECALLSTATE_IDLE, 0}},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         -1,
         {},
         " *** FullDrop (keeping) ***"},
        {"hanging up with \"On-Hook causes DISCONNECTED\"",
         106,
         CONNECTED,
         {{hv::kOnHookIdle, 0}, {hv::kOnHookDisconnected, 1}},
         {{de::kOnHook}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NORMAL}},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         -1,
         {},
         nullptr,
         nullptr,
         [](ATSPLineData& l) { EXPECT_EQ(l.active->countdown, 0u); }},
        {"hanging up with \"On-Hook causes DISCONNECTED, then IDLE\"",
         106,
         CONNECTED,
         {{hv::kOnHookIdle, 0}, {hv::kOnHookDisconnectedIdle, 1}},
         {{de::kOnHook}},
         {{A, DISCONNECTED, LINEDISCONNECTMODE_NORMAL}},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         -1,
         {},
         nullptr,
         nullptr,
         [](ATSPLineData& l) { EXPECT_EQ(l.active->countdown, 2u); }},
        {"hanging up without the hookswitch on the set",
         106,
         CONNECTED,
         {{hv::kOnHookIdle, 0}, {hv::kOnHookDisconnected, 1}},
         {{de::kOnHook}},
         {},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         106,
         {},
         " *** Skipping ending the call - TerminalMode... ***",
         [](ATSPLineData& l) { l.terminal_modes = kTerminalRingerOnSet; }},
        {"a hang-up while a PBX command runs does not end the call",
         106,
         CONNECTED,
         {{hv::kOnHookIdle, 0}, {hv::kOnHookDisconnected, 1}},
         {{de::kOnHook}},
         {},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         106,
         {},
         nullptr,
         [](ATSPLineData& l) { l.pbx_state = 1; }},
        {"a drop hears nothing but the hook",
         kActionDropping,
         CONNECTED,
         {{hv::kOnHookIdle, 0}, {hv::kOnHookDisconnected, 1}},
         {{de::kVoice}, {de::kBusy}, {de::kOnHook}},
         {},
         {},
         {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH}},
         kActionDropping,
         {},
         "!*$*$*$* Ignoring event cause dropping call !!! *$*$*$*"},
        {"a headset with the device closed",
         -1,
         0,
         {},
         {{de::kHeadset1In}},
         {},
         {},
         {{PHONE_STATE, PHONESTATE_OTHER}},
         -1,
         {},
         nullptr,
         [](ATSPLineData& l) { l.device_open = 0; }},
        {"a ring with the device closed",
         -1,
         0,
         {},
         {{de::kRing, 0x00020001}},
         {},
         {},
         {},
         -1,
         {},
         nullptr,
         [](ATSPLineData& l) { l.device_open = 0; }},
    };
    // Each row prepares its own state, so rows can be added, removed or moved freely.
    for (const Row& r : rows) run(r);
}

// Once the device reports ring patterns, a ring whose high word is 0 makes no call, while one with
// a pattern number does.
TEST_F(DeviceEventHandlerTest, APlainRingIsIgnoredWhileTheDeviceKnowsRingPatterns) {
    // Answers only the question about ring patterns, with 2. For the other commands it returns no
    // value and so leaves them unanswered by this responder.
    hidden_.set_responder([](const CommandBlock& b) -> std::optional<LRESULT> {
        if (b.command == client_command::kDistinctiveRingCount) return 2;
        return std::nullopt;
    });
    event(de::kRing, 0);
    const ProviderGuard guard;
    EXPECT_EQ(line().active, nullptr);
    EXPECT_TRUE(hidden_.has_line(" RING: **** Ingnoring cause there are patterns ! ***"));
    // A recognised pattern still rings.
    ProviderUnlocked unlocked;
    // The high word is 1 here, against 0 in the ring above. The guard taken for the first checks
    // is released around this event and taken again for the last check; the three objects are
    // destroyed in reverse order, which keeps locking and unlocking paired.
    event(de::kRing, 0x00010001);
    const ProviderGuard again;
    EXPECT_NE(line().active, nullptr);
}

// Sends the same bytes twice and changes only the length, so the length alone decides whether the
// report is used.
TEST_F(DeviceEventHandlerTest, ToneReportsNeedTheirEightBytes) {
    line().tone_monitor_count = 1;
    put_call(A, CONNECTED);
    const BYTE report[8] = {7, 0, 0, 0, 0x34, 0x12, 0, 0};  // list 7, application value 0x1234
    // The array holds eight bytes, but seven are announced. The eighth must not be read, and no
    // message may follow.
    event(de::kToneMonitorReport, 7, 0, report, 7);
    EXPECT_FALSE(line_message(LINE_MONITORTONE));
    // The check above found no message, so the one found now comes from this event.
    event(de::kToneMonitorReport, 8, 0, report, 8);
    const auto tone = line_message(LINE_MONITORTONE);
    ASSERT_TRUE(tone);
    EXPECT_EQ(tone->htCall, A);
    // The message carries the two values in the opposite order from the record: the application
    // value, bytes 4 to 7 in little-endian order, comes first, and the list from bytes 0 to 3
    // second.
    EXPECT_EQ(tone->param1, 0x1234u);
    EXPECT_EQ(tone->param2, 7u);
}

TEST_F(DeviceEventHandlerTest, ThePartAndSerialNumberKeepsAtMostItsRoom) {
    // More than the field can hold, so the copy has to be cut.
    std::vector<BYTE> data(200);
    // Each byte holds its own index, and 200 values fit a BYTE without repeating. The last kept
    // byte thus shows that the copy started at the beginning and did not shift.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
    line().device_open = 0;  // heard with the device closed too
    event(de::kPartSerialReply, 200, 0, data.data(), 200);
    const ProviderGuard guard;
    EXPECT_EQ(line().part_serial_length, kPartSerialBytes);
    EXPECT_EQ(line().part_serial[kPartSerialBytes - 1], kPartSerialBytes - 1);
    // 0xc8 is 200: the log tells the length received, not the length kept.
    EXPECT_TRUE(hidden_.has_line(" P/N & S/N - Len=000000c8"));
}

// The unplug reports once, marks the line out of service and closes both the device and the phone;
// those closed flags are what make the second unplug do no more than log.
TEST_F(DeviceEventHandlerTest, UnpluggingTakesTheLineOutOfServiceAndClosesTheDevice) {
    // Only the disconnected state is asked for, so the single expected message can be of no other
    // kind.
    line().line_dev_state_mask = LINEDEVSTATE_DISCONNECTED;
    ThePhoneData().open = 1;
    put_call(A, CONNECTED);
    event(de::kUnplugged);
    const ProviderGuard guard;
    // Call states are kept apart from this list, so it says nothing about what call A was told.
    EXPECT_EQ(line_messages(), std::vector<DWORD>{LINE_LINEDEVSTATE});
    EXPECT_EQ(line_message(LINE_LINEDEVSTATE)->param1, LINEDEVSTATE_DISCONNECTED);
    EXPECT_EQ(line().in_service, 0);
    EXPECT_EQ(line().device_open, 0);
    EXPECT_EQ(ThePhoneData().open, 0);
    EXPECT_TRUE(hidden_.has_line("!*$*$*$* Device plugged OUT (closing phone) !!! *$*$*$*"));
    // A second unplug finds the device closed and only logs.
    ResetTapiRecorder();
    ProviderUnlocked unlocked;
    // The lock is released for this event. The recorder was emptied just before, so whatever it
    // holds afterwards would come from the second unplug.
    event(de::kUnplugged);
    EXPECT_TRUE(LineEvents().empty());
}

TEST_F(DeviceEventHandlerTest, TheDeviceSpecificFilterPassesEventsToThePhone) {
    // One case for each way the filter decides: off, everything, the same code, another code. The
    // braces let the compiler refuse a constant that does not fit a BYTE, so the codes used as
    // filters are at most 255.
    const struct {
        BYTE filter;
        DWORD code;
        bool passed;
    } cases[] = {{0, de::kRing, false},
                 {255, de::kRing, true},
                 {de::kRing, de::kRing, true},
                 {de::kBusy, de::kRing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.filter));
        // The cases share one test, and a PHONE_DEVSPECIFIC left by an earlier case would count as
        // passed in this one.
        ResetTapiRecorder();
        line().devspecific_filter = c.filter;
        // 0x77 marks the event: it has to arrive as param2 beside the code in param1.
        event(c.code, 0x77);
        // Looks for one matching message and lets others stand, since the ring itself is handled
        // as well.
        bool passed = false;
        for (const auto& e : PhoneEvents())
            passed |= e.message == PHONE_DEVSPECIFIC && e.param1 == c.code && e.param2 == 0x77;
        EXPECT_EQ(passed, c.passed);
    }
}

TEST_F(DeviceEventHandlerTest, EveryEventButADigitStopsTheDialCountdown) {
    // Both digit events, with voice standing for the rest.
    for (const DWORD code : {de::kDtmf, de::kDtmfEnd, de::kVoice}) {
        SCOPED_TRACE(code);
        // Set again for each code, because voice leaves it at 0.
        TheDelayedActions().dial_countdown = 4;
        // The third argument is the event's value, which for digits is their origin.
        event(code, 5, de::kOriginLine);
        // Digits must leave exactly 4: neither cleared nor started anew.
        EXPECT_EQ(TheDelayedActions().dial_countdown, code == de::kVoice ? 0u : 4u);
    }
}

TEST_F(DeviceEventHandlerTest, ADevicesTextIsShownCutAtItsLength) {
    // Static, so that the lambda below can use it without a capture. It also outlives a run of the
    // test, hence the clear that follows.
    static std::vector<std::pair<std::string, std::string>> boxes;
    boxes.clear();
    // Collects the boxes instead of showing them, so the test does not wait for a user.
    mv::ui::set_boxes_logged_only([](const std::string& caption, const std::string& text) {
        boxes.emplace_back(caption, text);
    });
    line().device_open = 0;  // shown with the device closed too
    // Thirteen bytes with no terminating zero. "Low battery" takes eleven, and the two X would
    // show up in the box if the text were read past its length.
    const BYTE data[] = {'L', 'o', 'w', ' ', 'b', 'a', 't', 't', 'e', 'r', 'y', 'X', 'X'};
    event(de::kLongData, 11, 0, data, 11);
    // Checked with ASSERT because the next line reads the first element.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (std::pair<std::string, std::string>{"Event:", "Low battery"}));
}

// Each case starts from a saved volume of 0x1111 and sends 0x4000, so the value saved afterwards
// tells whether the event was taken over.
TEST_F(DeviceEventHandlerTest, VolumeAndGainReachThePhoneWhenItControlsThem) {
    line().device_open = 0;
    // PHONESTATE_HEADSETGAIN is left out, so the gain case expects a single message, while a
    // volume change gives two, handset before headset.
    line().phone_state_mask =
        PHONESTATE_HANDSETVOLUME | PHONESTATE_HEADSETVOLUME | PHONESTATE_HANDSETGAIN;
    const struct {
        DWORD controls;  // "TAPI: Phone controls volume & gain"
        BYTE muted;      // the wave-out muted for analysis
        DWORD code;
        DWORD saved;  // the saved wave-out volume after
        std::vector<Message> phone;
    } cases[] = {
        {0, 0, system_event::kWaveOutVolumeChanged, 0x4000, {}},
        {0, 1, system_event::kWaveOutVolumeChanged, 0x1111, {}},  // the unmute comes back
        {1,
         0,
         system_event::kWaveOutVolumeChanged,
         0x4000,
         {{PHONE_STATE, PHONESTATE_HANDSETVOLUME}, {PHONE_STATE, PHONESTATE_HEADSETVOLUME}}},
        {1, 0, system_event::kWaveInGainChanged, 0x1111, {{PHONE_STATE, PHONESTATE_HANDSETGAIN}}},
    };
    // In the second case the wave-out is muted: the event clears the flag but leaves 0x1111 saved.
    // The gain case leaves it too, as that event is not about the wave-out volume.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ResetTapiRecorder();
        setting(hidden_value::kPhoneControlsVolume, c.controls);
        // Put back for each case, since the first and third store 0x4000 here.
        line().saved_wave_out_volume = 0x1111;
        line().wave_out_muted = c.muted;
        event(c.code, 0x4000);
        EXPECT_EQ(line().saved_wave_out_volume, c.saved);
        // Holds for each case: a set flag is used up by the one event, and a clear one stays
        // clear.
        EXPECT_EQ(line().wave_out_muted, 0);
        EXPECT_EQ(phone_messages(), c.phone);
        // The new level goes to the phone unscaled. With no messages this loop checks nothing, so
        // the comparison above has to establish how many there are.
        for (const auto& e : PhoneEvents()) EXPECT_EQ(e.param2, 0x4000u);
    }
}

}  // namespace
}  // namespace mv::tsp
