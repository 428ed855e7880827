// The delayed actions in one process: the rows of the handler against a
// stand-in of the hidden window that answers the PBX commands' dial
// commands, with recording TAPI procedures; then scheduling, the
// one-second tick and the delayed-action thread.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_commands.h"
#include "tsp/device_event_handler.h"
#include "tsp/dialing_done_event.h"
#include "tsp/event_wait.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/action_test_base.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/tapi_recorder.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace dc = device_command;
namespace cc = client_command;

// The id that run() stores as the remembered request. results() compares each recorded completion
// with it, so a completion sent for another request fails the test even when its result is right.
constexpr DRV_REQUESTID kRequest = 0x55;

// A call in a slot: its handle (0: the slot is empty) and state.
struct Call {
    HTAPICALL handle = 0;
    // 0 is a call that has been created but has no state yet, such as the new call a pickup or a
    // transfer set-up prepares before its PBX command runs.
    DWORD state = 0;
};
using Reported = std::vector<std::pair<HTAPICALL, DWORD>>;

// The defaulted constructor lets a row name the leading slots and leave out the rest: {{A,
// CONNECTED}, {B, ONHOLD}} fills active and consult and leaves conf and the others empty. To skip
// a slot in the middle a row writes {} in its place.
struct Slots {
    Slots(Call a = {}, Call c = {}, Call f = {}, std::vector<Call> o = {})
        : active(a), consult(c), conf(f), others(std::move(o)) {}
    Call active, consult, conf;
    std::vector<Call> others;
};

class DelayedActionTest : public ActionTestBase {
  protected:
    // The link with (or without) the delayed actions on its thread.
    void start_link(bool with_actions) {
        // The handlers are handed over before the link starts, so its thread has them from the
        // beginning. Tests that pass false call the handler and the tick themselves, which puts
        // each step at a known point of the test.
        if (with_actions) InstallDelayedActions();
        ActionTestBase::start_link();
    }

    // Writes the state straight into the record, so the starting position adds no LINE_CALLSTATE
    // that reported() would pick up. Handle 0 gives null, which put() stores as an empty slot.
    ATSPCallData* take(const Call& c) {
        if (!c.handle) return nullptr;
        ATSPCallData* call = AllocCall(c.handle, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        call->state = c.state;
        return call;
    }
    // Overwrites the three main slots without looking at what they held, and touches only as many
    // of the other slots as the row names. The looping tests therefore set up the line anew before
    // calling it. The list must not be longer than the line's array of other calls.
    void put(const Slots& s) {
        line().active = take(s.active);
        line().consult = take(s.consult);
        line().conf = take(s.conf);
        for (std::size_t i = 0; i < s.others.size(); ++i) line().other[i] = take(s.others[i]);
    }
    static HTAPICALL handle(const ATSPCallData* call) { return call ? call->htCall : 0; }
    // Keeps the events in the order TAPI received them, so a comparison fails on a wrong order as
    // well as on a missing or an extra state.
    static Reported reported() {
        Reported out;
        for (const auto& e : LineEvents())
            if (e.message == LINE_CALLSTATE) out.emplace_back(e.htCall, e.param1);
        return out;
    }
    // An empty vector means that nothing was completed and two entries that a request was
    // completed twice, so comparing with a one-element vector is what checks "once".
    static std::vector<LONG> results() {
        std::vector<LONG> out;
        for (const auto& c : Completions()) {
            EXPECT_EQ(c.request, kRequest);
            out.push_back(c.result);
        }
        return out;
    }
    // The action as a request schedules it, then run by the handler.
    void run(LONG code, const char16_t* command, const char16_t* argument = nullptr,
             const char16_t* next = nullptr, const char16_t* next_argument = nullptr) {
        // Held from queuing to the end of the handler. The handler takes the same lock again on
        // this thread, so the lock has to allow re-entry.
        const ProviderGuard guard;
        // Does by hand what ScheduleRequest does for a real request, then calls the handler
        // directly instead of leaving it to the thread. The command, the code and the request id
        // must all be in place before the call, because the handler works from them. The second
        // command is the cancel for code 313 and the forwarding that follows for code 320.
        QueuePbxCommand(command, argument, next, next_argument);
        SetPendingAction(code);
        line().remembered_request_id = kRequest;
        TSPI_DelayedActionEvent();
    }
};

constexpr LONG kFailed = LINEERR_OPERATIONFAILED;
constexpr DWORD CONNECTED = LINECALLSTATE_CONNECTED;
constexpr DWORD ONHOLD = LINECALLSTATE_ONHOLD;
constexpr DWORD IDLE = LINECALLSTATE_IDLE;
constexpr DWORD DIALTONE = LINECALLSTATE_DIALTONE;
constexpr DWORD CONFERENCED = LINECALLSTATE_CONFERENCED;
constexpr DWORD PENDCONF = LINECALLSTATE_ONHOLDPENDCONF;
constexpr DWORD PENDTRANSFER = LINECALLSTATE_ONHOLDPENDTRANSFER;
constexpr DWORD OFFERING = LINECALLSTATE_OFFERING;

// Calls: A the talking call, B the held or waiting one, C the conference,
// D a member, N a new call.
constexpr HTAPICALL A = 0xA1, B = 0xB1, C = 0xC1, D = 0xD1, N = 0xE1;

// One case of the handler: the calls before, whether the PBX refuses, and everything expected
// afterwards. The slots in others are set up but not compared afterwards; a member there shows
// only through its reported states or by moving into a main slot.
struct Row {
    const char* name;
    LONG code;
    Slots before;
    bool fails;  // the PBX command's dial command is refused
    // In the exact order of reporting. Empty for the refused rows: no call changes its state when
    // the command fails.
    Reported states;
    HTAPICALL active, consult, conf;  // after
    std::vector<LONG> completions;
    // -1 when nothing is left to do. Rows that leave the new call at dial tone expect 104, and the
    // pickup and unpark rows that connect a call expect 106.
    LONG pending;
};

// Each row runs one action code through run() with the same command, since the movement of the
// calls depends on the code, the calls present and the PBX's answer, not on the command's text. A
// new action code needs a row here for its success and, where it can be refused, one for the
// refusal.
TEST_F(DelayedActionTest, EachActionMovesTheCallsAndCompletesItsRequestOnce) {
    start_link(false);
    // A call reported IDLE still sits in a slot, so its handle is expected there: "unhold a
    // transfer" ends N but finds it in consult. A refusal takes back calls prepared with state 0:
    // "setup conference refused" starts with A, N and C and ends with A alone. In "prepare add to
    // conference" consult and conf both hold C afterwards, so one record can be reached through
    // two slots.
    const Row rows[] = {
        {"hold", 300, {{A, CONNECTED}}, false, {{A, ONHOLD}}, A, 0, 0, {0}, -1},
        {"hold refused", 300, {{A, CONNECTED}}, true, {}, A, 0, 0, {kFailed}, -1},
        {"unhold", 301, {{A, ONHOLD}}, false, {{A, CONNECTED}}, A, 0, 0, {0}, -1},
        {"unhold a transfer",
         301,
         {{N, CONNECTED}, {A, PENDTRANSFER}},
         false,
         {{N, IDLE}, {A, CONNECTED}},
         A,
         N,
         0,
         {0},
         -1},
        {"swap talking and held",
         302,
         {{A, CONNECTED}, {B, ONHOLD}},
         false,
         {{A, ONHOLD}, {B, CONNECTED}},
         B,
         A,
         0,
         {0},
         -1},
        {"swap with a pending transfer",
         302,
         {{A, CONNECTED}, {B, PENDTRANSFER}},
         false,
         {{A, PENDTRANSFER}, {B, CONNECTED}},
         B,
         A,
         0,
         {0},
         -1},
        {"swap while a conference is set up",
         302,
         {{A, CONNECTED}, {B, CONFERENCED}, {C, PENDCONF}},
         false,
         {{C, IDLE}, {A, IDLE}, {B, CONNECTED}},
         B,
         A,
         C,
         {0},
         -1},
        {"swap refused", 302, {{A, CONNECTED}, {B, ONHOLD}}, true, {}, A, B, 0, {kFailed}, -1},
        {"pickup", 303, {{N, 0}}, false, {{N, CONNECTED}}, N, 0, 0, {0}, 106},
        {"pickup refused frees the call", 303, {{N, 0}}, true, {}, 0, 0, 0, {kFailed}, -1},
        {"unpark", 319, {{N, 0}}, false, {{N, CONNECTED}}, N, 0, 0, {0}, 106},
        {"pickup of a waiting call",
         305,
         {{A, CONNECTED}, {B, OFFERING}},
         false,
         {{A, ONHOLD}, {B, CONNECTED}},
         B,
         A,
         0,
         {0},
         106},
        {"pickup of a waiting call refused",
         305,
         {{A, CONNECTED}, {B, OFFERING}},
         true,
         {},
         A,
         0,
         0,
         {kFailed},
         -1},
        {"setup transfer",
         306,
         {{A, CONNECTED}, {N, 0}},
         false,
         {{A, PENDTRANSFER}, {N, DIALTONE}},
         N,
         A,
         0,
         {0},
         104},
        {"setup transfer refused", 306, {{A, CONNECTED}, {N, 0}}, true, {}, A, 0, 0, {kFailed}, -1},
        {"complete transfer",
         307,
         {{N, CONNECTED}, {A, PENDTRANSFER}, {}, {{D, CONNECTED}}},
         false,
         {{N, IDLE}, {A, IDLE}, {D, IDLE}},
         N,
         A,
         0,
         {0},
         -1},
        {"complete as conference",
         308,
         {{N, CONNECTED}, {A, PENDTRANSFER}, {C, 0}},
         false,
         {{N, CONFERENCED}, {A, CONFERENCED}, {C, CONNECTED}},
         N,
         A,
         C,
         {0},
         -1},
        {"complete as conference refused",
         308,
         {{N, CONNECTED}, {A, PENDTRANSFER}, {C, 0}},
         true,
         {},
         N,
         A,
         0,
         {kFailed},
         -1},
        {"setup conference",
         309,
         {{A, CONNECTED}, {N, 0}, {C, 0}},
         false,
         {{A, CONFERENCED}, {N, DIALTONE}, {C, PENDCONF}},
         N,
         A,
         C,
         {0},
         104},
        {"setup conference refused",
         309,
         {{A, CONNECTED}, {N, 0}, {C, 0}},
         true,
         {},
         A,
         0,
         0,
         {kFailed},
         -1},
        {"prepare add to conference",
         310,
         {{A, CONFERENCED}, {N, 0}, {C, CONNECTED}},
         false,
         {{C, PENDCONF}, {N, DIALTONE}},
         N,
         C,
         C,
         {0},
         104},
        {"add to conference",
         311,
         {{A, CONFERENCED}, {N, CONNECTED}, {C, PENDCONF}},
         false,
         {{N, CONFERENCED}, {C, CONNECTED}},
         A,
         N,
         C,
         {0},
         -1},
        {"remove from conference with a member left",
         312,
         {{A, CONFERENCED}, {B, CONFERENCED}, {C, CONNECTED}, {{D, CONFERENCED}}},
         false,
         {{A, IDLE}},
         B,
         D,
         C,
         {0},
         -1},
        {"remove the last member",
         312,
         {{A, CONFERENCED}, {B, CONFERENCED}, {C, CONNECTED}},
         false,
         {{B, CONNECTED}, {C, IDLE}, {A, IDLE}},
         B,
         A,
         C,
         {0},
         -1},
        {"blind transfer", 313, {{A, CONNECTED}}, false, {{A, IDLE}}, A, 0, 0, {0}, -1},
        {"device-specific command", 314, {{A, CONNECTED}}, false, {}, A, 0, 0, {0}, -1},
        {"device-specific command refused",
         314,
         {{A, CONNECTED}},
         true,
         {},
         A,
         0,
         0,
         {kFailed},
         -1},
        {"park", 317, {{A, CONNECTED}}, false, {{A, IDLE}}, A, 0, 0, {0}, -1},
        {"park refused", 318, {{A, CONNECTED}}, true, {}, A, 0, 0, {kFailed}, -1},
        {"cancel a conference of three",
         326,
         {{N, CONNECTED}, {A, CONFERENCED}, {C, PENDCONF}},
         false,
         {{C, IDLE}, {N, IDLE}, {A, CONNECTED}},
         A,
         N,
         C,
         {0},
         -1},
        {"cancel a conference of four",
         326,
         {{N, CONNECTED}, {A, CONFERENCED}, {C, PENDCONF}, {{D, CONFERENCED}}},
         false,
         {{C, CONNECTED}, {N, IDLE}},
         A,
         N,
         C,
         {0},
         -1},
        {"cancel a conference refused",
         326,
         {{N, CONNECTED}, {A, CONFERENCED}, {C, PENDCONF}},
         true,
         {},
         N,
         A,
         C,
         {kFailed},
         -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Slots, pending code and remembered request must not carry over from the row before, or a
        // failing row would drag the following ones with it.
        init_line();
        ResetTapiRecorder(0x100);
        hidden_.clear_blocks();
        if (r.fails)
            refuse_dialing("!5;");
        else
            hidden_.set_responder(nullptr);
        put(r.before);
        run(r.code, u"!5");
        EXPECT_EQ(reported(), r.states);
        EXPECT_EQ(handle(line().active), r.active);
        EXPECT_EQ(handle(line().consult), r.consult);
        EXPECT_EQ(handle(line().conf), r.conf);
        EXPECT_EQ(results(), r.completions);
        EXPECT_EQ(PendingAction(), r.pending);
        // Holds for the refused rows too: the command was sent once and not tried again.
        EXPECT_EQ(hidden_.dial_strings(), std::vector<std::string>{"!5;"});
        // The command's running state has to end after a refusal as well. While it is set the tick
        // holds back the hang-up countdown, so a value left behind would stop that countdown for
        // good.
        EXPECT_EQ(line().pbx_state, 0u);
    }
}

// The "(+)" after a command is taken off before dialing, so "!5(+)" sends "!5;". It turns the hold
// into the start of a transfer: the old call moves to consult as ONHOLDPENDTRANSFER and a newly
// created call becomes active at dial tone, as if a transfer had been set up.
TEST_F(DelayedActionTest, AHoldEndingWithPlusLeavesANewCallAtDialTone) {
    start_link(false);
    put({{A, CONNECTED}});
    run(300, u"!5(+)");
    EXPECT_EQ(hidden_.dial_strings(), std::vector<std::string>{"!5;"});
    EXPECT_EQ(results(), std::vector<LONG>{0});
    const HTAPICALL created = 0x100;  // what TAPI gave the new call
    EXPECT_EQ(reported(), (Reported{{A, PENDTRANSFER}, {created, DIALTONE}}));
    EXPECT_EQ(handle(line().active), created);
    EXPECT_EQ(handle(line().consult), A);
    EXPECT_EQ(line().active->caller_id_flags, LINECALLPARTYID_UNAVAIL);
    // Only the presence of the called-id notice for the new call is checked, not its place among
    // the other events.
    bool called_id = false;
    for (const auto& e : LineEvents())
        called_id |= e.message == LINE_CALLINFO && e.htCall == created &&
                     e.param1 == LINECALLINFOSTATE_CALLEDID;
    EXPECT_TRUE(called_id);
    EXPECT_EQ(PendingAction(), 104);
    // The new call is dialed by hand, so the handler starts the dial countdown at its full length;
    // the tick uses it to decide when dialing has ended.
    EXPECT_EQ(TheDelayedActions().dial_countdown, line().manual_dialing_timeout);
    // "(+)" alone is no marker: the command runs as it is.
    InitLineData(0, RecordCompletion);
    ResetTapiRecorder();
    hidden_.clear_blocks();
    put({{A, CONNECTED}});
    run(300, u"(+)");
    EXPECT_EQ(hidden_.dial_strings(), std::vector<std::string>{"(+);"});
}

TEST_F(DelayedActionTest, ABlindTransferHangsUpAfterItsReplyWhenAskedTo) {
    start_link(false);
    // The position of the completion among the commands sent.
    static std::atomic<std::size_t> commands_at_reply{0};
    static HiddenStandIn* hidden = nullptr;
    hidden = &hidden_;
    const auto completion = [](DRV_REQUESTID request, LONG result) {
        // The number of commands sent so far, which can be compared with the index of the hang-up.
        // The call is then passed on to RecordCompletion so that results() still works.
        commands_at_reply = hidden->commands().size();
        RecordCompletion(request, result);
    };
    const auto hang_up_position = [this] {
        const auto commands = hidden_.commands();
        for (std::size_t i = 0; i < commands.size(); ++i)
            if (commands[i].first == cc::kHangUp) return i;
        // The size stands for "not found". The ASSERT_LT below stops the test in that case, before
        // the position is compared with anything.
        return commands.size();
    };
    for (const DWORD reply_first : {1u, 0u}) {
        SCOPED_TRACE(reply_first);
        ASSERT_TRUE(SetMachineDword(kHiddenKey, "TAPI: Send LINE_REPLY before CALLSTATE_IDLE",
                                    reply_first));
        InitLineData(0, completion);
        ResetTapiRecorder();
        hidden_.clear_blocks();
        put({{A, CONNECTED}});
        run(313, u"!5^H");
        EXPECT_EQ(results(), std::vector<LONG>{0});
        EXPECT_EQ(hidden_.dial_strings(), std::vector<std::string>{"!5;"});
        const std::size_t hang_up = hang_up_position();
        ASSERT_LT(hang_up, hidden_.commands().size()) << "no hang-up";
        // If the hang-up is command number 5 counting from 0, a completion sent before it saw at
        // most 5 commands and one sent after it at least 6. Hence "at most" for the first order
        // and "greater" for the second.
        if (reply_first)
            EXPECT_LE(commands_at_reply.load(), hang_up);
        else
            EXPECT_GT(commands_at_reply.load(), hang_up);
    }
}

// For a blind transfer the second queued command is the way back. Only "!5;" is refused, so "!9;"
// goes out after it; the request still completes with the failure of the first command, once, and
// the call reports no new state.
TEST_F(DelayedActionTest, AFailedBlindTransferRunsItsCancel) {
    start_link(false);
    put({{A, CONNECTED}});
    refuse_dialing("!5;");
    run(313, u"!5", nullptr, u"!9");
    EXPECT_EQ(hidden_.dial_strings(), (std::vector<std::string>{"!5;", "!9;"}));
    EXPECT_TRUE(hidden_.has_line("!BlindTransfer failed, canceling..."));
    EXPECT_TRUE(hidden_.has_line("!TSPI_lineBlindTransfer: Exiting line (OPERATIONFAILED)"));
    EXPECT_EQ(results(), std::vector<LONG>{kFailed});
    EXPECT_EQ(reported(), Reported{});
}

// Follows one request through two actions. Code 320 completes it and cancels the old forwarding,
// then leaves 324 pending with a countdown of one tick; the tick runs 324, which dials the new
// forwarding and must complete nothing more.
TEST_F(DelayedActionTest, ForwardingCancelledThenConsultForwardingCompletesOnce) {
    start_link(false);
    // Asks for the forwarding notices that are counted at the end; the mask selects which address
    // changes are reported.
    line().address_state_mask = LINEADDRESSSTATE_FORWARD;
    line().forward_state = 1;
    put({{N, 0}});  // the consultation call the request made
    run(320, u"!4", nullptr, u"!72^X^V", u"5551234");
    // Completed before the command ran; the forwarding follows a tick later.
    EXPECT_EQ(results(), std::vector<LONG>{0});
    EXPECT_EQ(PendingAction(), 324);
    EXPECT_TRUE(hidden_.has_line(" TSPI_lineForward: Now do consult forwarding !"));
    // The tick runs the action on this thread and does not return until the action is through, so
    // the event 108 it waits for has to be raised from another thread, started beforehand.
    std::thread voice = raise_when_waited_for(108);
    OneSecondTick(1);
    voice.join();
    // The number follows "!72" directly, giving "!725551234;"; neither "^X" nor "^V" reaches the
    // dial string.
    EXPECT_EQ(hidden_.dial_strings(), (std::vector<std::string>{"!4;", "!725551234;"}));
    EXPECT_EQ(results(), std::vector<LONG>{0});
    EXPECT_EQ(reported(), (Reported{{N, CONNECTED}}));
    EXPECT_EQ(line().forward_state, 1u);
    EXPECT_EQ(Narrow(line().forward_destination), "5551234");
    EXPECT_EQ(PendingAction(), 106);
    std::size_t notices = 0;
    for (const auto& e : LineEvents())
        notices += e.message == LINE_ADDRESSSTATE && e.param2 == LINEADDRESSSTATE_FORWARD;
    // Cancelling and forwarding again change the forwarding twice, yet the application is told
    // once, for the final result.
    EXPECT_EQ(notices, 1u);
}

// Codes 320 and 321 complete with 0 even when the PBX refuses, since the completion is sent before
// the command. A refusal then shows only in the forwarding data, which must stay as it was. Codes
// 323 and 324 carry no request, so they complete nothing in either case.
TEST_F(DelayedActionTest, ForwardingRowsAndTheirFailures) {
    start_link(false);
    struct Case {
        const char* name;
        LONG code;
        const char16_t* next;
        bool fails;
        std::vector<LONG> completions;
        DWORD forward_state;
        const char* destination;
    } cases[] = {
        {"cancel", 320, nullptr, false, {0}, 0, ""},
        {"cancel refused keeps the forwarding", 320, nullptr, true, {0}, 1, "old"},
        {"forward", 321, nullptr, false, {0}, 1, "5551234"},
        {"forward refused", 321, nullptr, true, {0}, 1, "old"},
        {"forward after a cancel completes nothing", 323, nullptr, false, {}, 1, "5551234"},
        {"consult forward after a cancel refused", 324, nullptr, true, {}, 1, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init_line();
        // The old forwarding is on with the destination "old", so that each outcome can be told
        // apart. After a successful or a refused forward the state is 1 both times; only the
        // destination tells "5551234" from "old".
        line().forward_state = 1;
        line().forward_destination[0] = 'o';
        line().forward_destination[1] = 'l';
        line().forward_destination[2] = 'd';
        line().forward_destination[3] = 0;
        ResetTapiRecorder();
        hidden_.clear_blocks();
        if (c.fails)
            refuse_dialing("!4;");
        else
            hidden_.set_responder(nullptr);
        put({{N, 0}});
        {
            // The steps of run() are written out here because run() would remember kRequest for
            // each code, and 323 and 324 must start without one.
            const ProviderGuard guard;
            QueuePbxCommand(u"!4", u"5551234", c.next, nullptr);
            SetPendingAction(c.code);
            // A request completed before (323, 324) is remembered no more.
            line().remembered_request_id = c.code == 323 || c.code == 324 ? 0 : kRequest;
            TSPI_DelayedActionEvent();
        }
        EXPECT_EQ(results(), c.completions);
        EXPECT_EQ(line().forward_state, c.forward_state);
        EXPECT_EQ(Narrow(line().forward_destination), c.destination);
        EXPECT_EQ(PendingAction(), -1);
    }
}

// A digit generation has no request to complete; its end is told by LINE_GENERATE with the
// end-to-end id the application gave, here 0x99. A refused command ends it with CANCEL instead of
// DONE, so the application hears of the end either way.
TEST_F(DelayedActionTest, GeneratedDigitsEndWithLineGenerate) {
    start_link(false);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        init_line();
        ResetTapiRecorder();
        hidden_.clear_blocks();
        if (fails)
            refuse_dialing("T123;");
        else
            hidden_.set_responder(nullptr);
        put({{A, CONNECTED}});
        // The state that a generation in progress leaves for the handler. No request id is set, so
        // an entry in Completions() would be a mistake.
        line().generating = 1;
        line().generate_end_to_end_id = 0x99;
        line().generate_digit_duration = 120;
        {
            const ProviderGuard guard;
            QueuePbxCommand(u"T123", nullptr);
            SetPendingAction(327);
            TSPI_DelayedActionEvent();
        }
        std::vector<std::pair<DWORD_PTR, DWORD_PTR>> generated;
        for (const auto& e : LineEvents())
            if (e.message == LINE_GENERATE) generated.emplace_back(e.param1, e.param2);
        EXPECT_EQ(generated, (std::vector<std::pair<DWORD_PTR, DWORD_PTR>>{
                                 {fails ? LINEGENERATETERM_CANCEL : LINEGENERATETERM_DONE, 0x99}}));
        // Cleared after a refusal too; otherwise the line would still count as generating.
        EXPECT_EQ(line().generating, 0);
        EXPECT_TRUE(Completions().empty());
        // The digits went with the generation's duration.
        bool duration = false;
        // The duration is looked for in the refused round as well: it is sent whether or not the
        // digits are then accepted.
        for (const auto& [command, parameter] : hidden_.commands())
            duration |= command == dc::kDtmfDuration && parameter == 120;
        EXPECT_TRUE(duration);
    }
}

// Code 201 reports the call and leaves 130, the dialing, pending. With a number to dial, the check
// switched on and the handset on its hook, it starts dial tone detection and sets no countdown.
// Otherwise the countdown brings the dialing: after two ticks with a number, after one without.
TEST_F(DelayedActionTest, MakeCallStartsDialToneDetectionOrDialsOnTheTick) {
    start_link(false);
    struct Case {
        const char* name;
        const char16_t* destination;
        DWORD check_dialtone;
        bool off_hook;
        bool detection;  // 167, 153 56, 140 28
        DWORD countdown;
    } cases[] = {
        {"dial tone detected first", u"T5551234", 1, false, true, 0},
        {"without the check", u"T5551234", 0, false, false, 2},
        {"the handset already off hook", u"T5551234", 1, true, false, 2},
        {"nothing to dial", u"", 1, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init_line();
        line().check_dialtone = c.check_dialtone;
        SetHandsetOffHook(c.off_hook);
        // The countdowns live outside the line data, so they are reset separately; a 2 left by one
        // row would otherwise be read as the result of the next.
        TheDelayedActions() = DelayedActionState{};
        ResetTapiRecorder();
        hidden_.clear_blocks();
        put({{A, 0}});
        std::u16string destination = c.destination;
        // Runs up to and including size(), so the terminating zero is copied as well. For the
        // empty destination that zero is all there is to copy.
        for (std::size_t i = 0; i <= destination.size(); ++i)
            line().active->destination[i] = destination.c_str()[i];
        // In milliseconds, while the device command takes seconds: 6000 here is expected as a wait
        // of 6 below.
        line().active->wait_for_dialtone = 6000;
        {
            const ProviderGuard guard;
            SetPendingAction(201);
            TSPI_DelayedActionEvent();
        }
        EXPECT_EQ(reported(), (Reported{{A, LINECALLSTATE_UNKNOWN}}));
        EXPECT_EQ(PendingAction(), 130);
        EXPECT_EQ(line().switching, dc::kSwitch122);
        EXPECT_EQ(line().dial_tone_mode, 1u);
        const auto commands = hidden_.commands();
        const auto sent = [&](DWORD command, DWORD parameter) {
            for (const auto& p : commands)
                if (p == std::pair{command, parameter}) return true;
            return false;
        };
        EXPECT_EQ(sent(dc::kDialToneWait, 6), c.detection);
        EXPECT_EQ(sent(dc::kDetectMode, 56), c.detection);
        EXPECT_EQ(sent(dc::kDial, dc::kDialDetectDialTone), c.detection);
        EXPECT_EQ(TheDelayedActions().action_countdown, c.countdown);
    }
    SetHandsetOffHook(false);
}

// Code 130 dials nothing itself. It passes an event of zeros to the device event handler, the path
// a report from the device takes, and that handler dials the destination and moves the call
// through its states.
TEST_F(DelayedActionTest, TheDialActionHandsEventZeroToTheDeviceEventHandler) {
    start_link(false);
    put({{A, LINECALLSTATE_UNKNOWN}});
    {
        const ProviderGuard guard;
        const char16_t number[] = u"5551234";
        for (std::size_t i = 0; i < sizeof number / sizeof number[0]; ++i)
            line().active->destination[i] = number[i];
        line().dial_tone_mode = LINEDIALTONEMODE_NORMAL;
        SetPendingAction(130);
        line().remembered_request_id = 0;
        TSPI_DelayedActionEvent();
    }
    // The trace prints the code in hexadecimal: 130 is 8 * 16 + 2, so 82.
    EXPECT_TRUE(hidden_.has_line(" TSPI_DelayedActionEvent: 82"));
    EXPECT_TRUE(hidden_.has_line(" Got event: ;E00000000,00000000"));
    // The handler dialed the number and moved the call on to call progress.
    EXPECT_EQ(hidden_.dial_strings(), std::vector<std::string>{"5551234;"});
    EXPECT_EQ(reported(),
              (Reported{{A, DIALTONE}, {A, LINECALLSTATE_DIALING}, {A, LINECALLSTATE_PROCEEDING}}));
    EXPECT_EQ(PendingAction(), 105);
}

// Code 208 connects a call that has no state yet. Code 209 disconnects a call only if it is busy,
// giving busy as the reason; a connected call is left alone, and in both cases nothing stays
// pending.
TEST_F(DelayedActionTest, PassThroughAndBusyRows) {
    start_link(false);
    struct Case {
        LONG code;
        DWORD before;
        Reported states;
        DWORD mode;
    } cases[] = {
        {208, 0, {{A, CONNECTED}}, 0},
        {209, LINECALLSTATE_BUSY, {{A, LINECALLSTATE_DISCONNECTED}}, LINEDISCONNECTMODE_BUSY},
        {209, CONNECTED, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        init_line();
        ResetTapiRecorder();
        put({{A, c.before}});
        {
            const ProviderGuard guard;
            SetPendingAction(c.code);
            TSPI_DelayedActionEvent();
        }
        EXPECT_EQ(reported(), c.states);
        // The mode is set along with a reported state, so it is compared only in the rows that
        // expect one.
        if (!c.states.empty()) {
            EXPECT_EQ(line().active->state_mode, c.mode);
        }
        EXPECT_EQ(PendingAction(), -1);
    }
}

TEST_F(DelayedActionTest, AnAsyncDropHoldsTheCodeAndCompletesARefusalWithIt) {
    start_link(false);
    // A call without a state yet is not dropped.
    put({{A, 0}});
    const ProviderGuard guard;
    // Code 210 drops the call named here, so it is set before the code is made pending.
    line().call_to_drop = line().active;
    ASSERT_TRUE(SetPendingAction(210));
    // While the drop runs no other code is taken, nor a request scheduled.
    EXPECT_FALSE(SetPendingAction(104));
    EXPECT_TRUE(hidden_.has_line("!*** Ignoring state change - dropping call ! ***"));
    EXPECT_EQ(ScheduleRequest(300, 0x66, u"!5"), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(PendingAction(), 210);
    // Set after the refused ScheduleRequest above, so the completion seen below belongs to the
    // drop and not to the rejected request 0x66.
    line().remembered_request_id = kRequest;
    TSPI_DelayedActionEvent();
    // The drop refuses; its result completes the request, once.
    EXPECT_TRUE(hidden_.has_line(" TSPI_lineDrop (ASYNC) returns 8000001c"));
    // LINEERR_INVALCALLSTATE is the 8000001c of the trace line: the result of the drop itself goes
    // to the application, not the general LINEERR_OPERATIONFAILED.
    EXPECT_EQ(results(), std::vector<LONG>{LINEERR_INVALCALLSTATE});
    EXPECT_EQ(line().remembered_request_id, 0u);
    EXPECT_EQ(PendingAction(), -1);
    // The block on other codes ends with the drop. Were it to outlast a refused drop, the line
    // could take no further action.
    EXPECT_TRUE(SetPendingAction(104));
}

TEST_F(DelayedActionTest, AnAsyncDropThatDropsCompletesItsRequestOnceWithSuccess) {
    // The completion of a drop that succeeds comes through the link, not from the handler's own
    // call, so the link needs the recorder too. It is taken out again at the end, as the link is
    // shared with the other tests.
    TheHiddenLink().SetCompletionProc(RecordCompletion);
    start_link(false);
    put({{A, CONNECTED}});
    {
        const ProviderGuard guard;
        line().call_to_drop = line().active;
        ASSERT_TRUE(SetPendingAction(210));
        line().remembered_request_id = kRequest;
        TSPI_DelayedActionEvent();
        EXPECT_EQ(reported(), (Reported{{A, IDLE}}));
        EXPECT_EQ(PendingAction(), -1);
    }
    // Waited for after the block above has given up the lock, since the completion arrives later
    // and from elsewhere.
    EXPECT_TRUE(eventually([] { return !Completions().empty(); }));
    EXPECT_EQ(results(), std::vector<LONG>{0});
    TheHiddenLink().SetCompletionProc(nullptr);
}

TEST_F(DelayedActionTest, ARequestIsNeverScheduledOverARememberedOne) {
    start_link(false);
    const ProviderGuard guard;
    put({{A, CONNECTED}});
    // A scheduled request returns its own id, which is positive, and a refused one a negative
    // LINEERR code, as TAPI expects of asynchronous functions. The guard is held for the whole
    // test, so nothing completes the first request behind its back.
    EXPECT_EQ(ScheduleRequest(300, 0x61, u"!5"), 0x61);
    EXPECT_EQ(PendingAction(), 300);
    EXPECT_EQ(line().remembered_request_id, 0x61u);
    hidden_.clear_blocks();
    EXPECT_EQ(ScheduleRequest(301, 0x62, u"!6"), LINEERR_OPERATIONUNAVAIL);
    EXPECT_TRUE(hidden_.has_line("!Executing previous command !"));
    EXPECT_EQ(PendingAction(), 300);
    // The refusal must come before anything is stored. If "!6" had replaced "!5", the first
    // request would be carried out with the wrong command.
    EXPECT_EQ(Narrow(TheDelayedActions().queued.command), "!5");
    EXPECT_EQ(line().remembered_request_id, 0x61u);
    // Once it is completed the next one may come.
    CompleteRequest(0);
    EXPECT_EQ(ScheduleRequest(301, 0x62, u"!6"), 0x62);
    // A completion without a remembered request calls nothing.
    ResetTapiRecorder();
    line().remembered_request_id = 0;
    // The result is handed back even when there is nobody to tell, so a caller can return it
    // directly.
    EXPECT_EQ(CompleteRequest(kFailed), kFailed);
    EXPECT_TRUE(Completions().empty());
}

// The tick, called as the delayed-action thread calls it.
TEST_F(DelayedActionTest, CountdownsRunOutOnTheirTick) {
    start_link(false);
    DelayedActionState& s = TheDelayedActions();
    const auto handler_runs = [this] {
        std::size_t n = 0;
        for (const auto& l : hidden_.lines()) n += l.find("TSPI_DelayedActionEvent") != l.npos;
        return n;
    };
    // An action after two ticks runs on the second.
    {
        const ProviderGuard guard;
        // With nothing pending the handler still writes its trace line but moves no calls, which
        // leaves the countdown as the only thing under test.
        SetPendingAction(-1);
        ScheduleDelayedAction(2);
    }
    OneSecondTick(1);
    EXPECT_EQ(handler_runs(), 0u);
    OneSecondTick(2);
    EXPECT_EQ(handler_runs(), 1u);
    OneSecondTick(3);
    EXPECT_EQ(handler_runs(), 1u);
    // A cancel in between runs nothing.
    {
        const ProviderGuard guard;
        // From 2 the tick takes the countdown to 1, and the cancel comes with one second left. The
        // two ticks that follow would have run the handler had the countdown survived.
        ScheduleDelayedAction(2);
        OneSecondTick(4);
        CancelDelayedAction();
    }
    EXPECT_TRUE(hidden_.has_line(" *** Canceling a delayed action ! ***"));
    OneSecondTick(5);
    OneSecondTick(6);
    EXPECT_EQ(handler_runs(), 1u);

    // A first-digit time-out of three seconds ends the gather on the third.
    put({{A, CONNECTED}});
    line().gather_state = 1;
    line().gather_end_to_end_id = 0x44;
    // Ticks 7 and 8 bring 3 down to 2 and 1 and must report nothing; tick 9 reaches 0 and ends the
    // gather.
    s.gather_countdown = 3;
    ResetTapiRecorder();
    const auto gathers = [] {
        std::vector<DWORD_PTR> out;
        for (const auto& e : LineEvents())
            if (e.message == LINE_GATHERDIGITS) out.push_back(e.param1);
        return out;
    };
    OneSecondTick(7);
    OneSecondTick(8);
    EXPECT_TRUE(gathers().empty());
    OneSecondTick(9);
    EXPECT_EQ(gathers(), std::vector<DWORD_PTR>{LINEGATHERTERM_FIRSTTIMEOUT});
    EXPECT_EQ(line().gather_state, 0u);
    // With digits collected it is the inter-digit time-out.
    line().gather_state = 1;
    line().gather_collected = 2;
    s.gather_countdown = 1;
    OneSecondTick(10);
    EXPECT_EQ(gathers(),
              (std::vector<DWORD_PTR>{LINEGATHERTERM_FIRSTTIMEOUT, LINEGATHERTERM_INTERTIMEOUT}));
}

TEST_F(DelayedActionTest, TheDialCountdownWaitsAtDialToneAndEndsManualDialing) {
    start_link(false);
    DelayedActionState& s = TheDelayedActions();
    line().manual_dialing_timeout = 4;
    put({{A, DIALTONE}});
    s.dial_countdown = 1;
    OneSecondTick(1);
    // At dial tone the countdown starts again: dialing never ends there.
    EXPECT_EQ(s.dial_countdown, 4u);
    EXPECT_EQ(PendingAction(), -1);
    line().active->state = LINECALLSTATE_DIALING;
    s.ringback_counter = 3;
    hidden_.clear_blocks();
    // Four ticks, numbers 2 to 5, for the countdown of 4 set above: the last one reaches 0 and
    // moves the call on to call progress, pending code 105.
    for (DWORD t = 2; t <= 5; ++t) OneSecondTick(t);
    EXPECT_EQ(s.dial_countdown, 0u);
    EXPECT_EQ(PendingAction(), 105);
    EXPECT_EQ(s.ringback_counter, 0u);
    EXPECT_EQ(line().switching, dc::kSwitch122);
    const auto commands = hidden_.commands();
    // Guards the two index calculations below: with fewer than two commands size() - 2 would wrap
    // around to a huge unsigned index.
    ASSERT_GE(commands.size(), 2u);
    // The order counts: the detection mode is set first and the dial command that starts listening
    // comes last.
    EXPECT_EQ(commands[commands.size() - 2], (std::pair<DWORD, DWORD>{dc::kDetectMode, 0}));
    EXPECT_EQ(commands.back(), (std::pair<DWORD, DWORD>{dc::kDial, dc::kDialDetectAfterDialing}));
}

TEST_F(DelayedActionTest, TheHangUpCountdownPausesWhileAPbxCommandRuns) {
    start_link(false);
    DelayedActionState& s = TheDelayedActions();
    put({{A, OFFERING}});
    s.hangup_countdown = 1;
    // Stands for a PBX command in progress. The tick must leave the countdown at 1 rather than let
    // it run out, and it goes on from there once the state is 0 again.
    line().pbx_state = 1;
    OneSecondTick(1);
    EXPECT_EQ(s.hangup_countdown, 1u);
    line().pbx_state = 0;
    OneSecondTick(2);
    EXPECT_EQ(s.hangup_countdown, 0u);
    // The unanswered call was hung up and the line rests.
    bool hung_up = false;
    for (const auto& [command, parameter] : hidden_.commands()) hung_up |= command == cc::kHangUp;
    EXPECT_TRUE(hung_up);
    EXPECT_EQ(reported(), (Reported{{A, IDLE}}));
}

TEST_F(DelayedActionTest, TheTickSignalsDialingDoneAfterDigits) {
    start_link(false);
    // Manual-reset and signaled from the start. The time-out below therefore shows that sending
    // digits has reset it, and the waits do not change its state.
    const HANDLE done = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    SetDialingDoneEvent(done);
    {
        const ProviderGuard guard;
        // The length 4 counts the two digits, the semicolon and the terminating zero.
        SendDialDigits("12;", 4);
    }
    EXPECT_EQ(WaitForSingleObject(done, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    OneSecondTick(1);
    EXPECT_EQ(WaitForSingleObject(done, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The event is withdrawn before its handle is closed, so that no later tick signals a closed
    // handle.
    SetDialingDoneEvent(0);
    CloseHandle(done);
}

// The delayed-action thread itself.
TEST_F(DelayedActionTest, TheThreadRunsAScheduleMadeWhileItsActionRan) {
    static std::atomic<int> runs{0};
    runs = 0;
    TheHiddenLink().SetDelayedActionHandlers(
        [] {
            // The first run schedules the next one while it runs.
            if (++runs == 1) ScheduleDelayedAction(0);
        },
        nullptr);
    ASSERT_EQ(TheHiddenLink().StartHiddenLink(), 1);
    // Tried again until the thread can take the signal, and not after the first success, so the
    // second run can come only from the schedule made inside the first.
    ASSERT_TRUE(eventually([] { return TheHiddenLink().SignalDelayedAction(); }));
    EXPECT_TRUE(eventually([] { return runs.load() == 2; }));
}

// The thread is woken about every 5 ms. If each wake-up started the one-second wait afresh, no
// tick would ever fall due; the ticks have to be measured against the clock instead.
TEST_F(DelayedActionTest, TheTickKeepsItsPaceWhileTheThreadIsWokenOften) {
    static std::atomic<DWORD> ticks{0};
    ticks = 0;
    TheHiddenLink().SetDelayedActionHandlers([] {}, [](DWORD tick) { ticks = tick; });
    ASSERT_EQ(TheHiddenLink().StartHiddenLink(), 1);
    std::atomic<bool> stop{false};
    std::thread waker([&stop] {
        while (!stop) {
            TheHiddenLink().SignalDelayedAction();
            Sleep(5);
        }
    });
    EXPECT_TRUE(eventually([] { return ticks.load() >= 2; }));
    // Reached even when the expectation above fails, since EXPECT does not leave the function. An
    // ASSERT there would destroy a running thread object and end the whole test program.
    stop = true;
    waker.join();
    EXPECT_GE(TheHiddenLink().TickNumber(), 2u);
}

// The whole path with nothing called by hand: the request is scheduled here, the link's thread
// wakes, runs the hold and completes it.
TEST_F(DelayedActionTest, AScheduledRequestRunsOnTheThreadAndCompletes) {
    start_link(true);
    put({{A, CONNECTED}});
    {
        // Given up at the end of the block; the handler needs the lock, so waiting for the
        // completion while holding it would never succeed.
        const ProviderGuard guard;
        EXPECT_EQ(ScheduleRequest(300, kRequest, u"!5"), static_cast<LONG>(kRequest));
    }
    ASSERT_TRUE(eventually([] { return !Completions().empty(); }));
    // The completion can be seen while the handler is still at work. Taking the lock waits for the
    // handler to leave it before the reported states are read.
    const ProviderGuard guard;
    EXPECT_EQ(results(), std::vector<LONG>{0});
    EXPECT_EQ(reported(), (Reported{{A, ONHOLD}}));
}

}  // namespace
}  // namespace mv::tsp
