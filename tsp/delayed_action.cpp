/*
 * Keeps the single pending-action code, the queued PBX command and the countdowns that carry a
 * request from its TSPI entry to the thread that runs it. A request passes may_schedule, is stored
 * by remember, and is then either left to the delayed-action thread or run at once. Two things
 * block a new request: a remembered request ID, and the code of a running drop or conference
 * cancel. CompleteRequest lifts the first and storing kNoPendingAction the second. All of it is
 * shared state without a lock of its own.
 */
#include "tsp/delayed_action.h"

#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/delayed_action_event.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

DelayedActionState g_state;
// The thread that runs a drop or a conference cancel; 0 while none does.
DWORD g_lock_owner = 0;

bool code_locked() {
    return g_state.pending == kActionDropping || g_state.pending == kActionCancelConference;
}

// The checks every schedule passes before it changes anything.
bool may_schedule() {
    // Both tests are needed: a drop takes its request ID out of the line data while it still runs,
    // so a zero ID alone does not mean that the line is free.
    if (TheLineData().remembered_request_id == 0 && !code_locked()) return true;
    LogLine(u"!Executing previous command !");
    return false;
}

void remember(LONG code, DRV_REQUESTID request, const WCHAR* command, const WCHAR* argument,
              const WCHAR* next, const WCHAR* next_argument) {
    QueuePbxCommand(command, argument, next, next_argument);
    // The result is not looked at, because callers have already made sure that no locked code is
    // pending; otherwise the new request would be remembered under the old code.
    SetPendingAction(code);
    TheLineData().remembered_request_id = request;
}

}  // namespace

DelayedActionState& TheDelayedActions() {
    return g_state;
}

LONG PendingAction() {
    return g_state.pending;
}

bool SetPendingAction(LONG code) {
    // kNoPendingAction passes even while locked, which is how a drop or conference cancel gives
    // the code back when it ends.
    if (code != kNoPendingAction && code_locked()) {
        LogLine(u"!*** Ignoring state change - dropping call ! ***");
        return false;
    }
    g_state.pending = code;
    return true;
}

void ScheduleDelayedAction(DWORD ticks) {
    // A successful wake leaves the countdown alone. Without it the countdown becomes 1, as 0 would
    // mean off and the action would not run.
    if (ticks == 0 && TheHiddenLink().SignalDelayedAction()) return;
    g_state.action_countdown = ticks ? ticks : 1;
}

void CancelDelayedAction() {
    g_state.pending = kNoPendingAction;
    if (g_state.action_countdown) {
        LogLine(u" *** Canceling a delayed action ! ***");
        g_state.action_countdown = 0;
    }
    TheHiddenLink().ResetDelayedAction();
}

void QueuePbxCommand(const WCHAR* command, const WCHAR* argument, const WCHAR* next,
                     const WCHAR* next_argument) {
    QueuedPbxCommand& q = g_state.queued;
    q.command[0] = q.argument[0] = q.next[0] = q.next_argument[0] = 0;
    StrCopy(q.command, kQueuedCommandChars, command);
    StrCopy(q.argument, kQueuedArgumentChars, argument);
    StrCopy(q.next, kQueuedCommandChars, next);
    StrCopy(q.next_argument, kQueuedArgumentChars, next_argument);
}

void EmptyNextPbxCommand() {
    g_state.queued.next[0] = 0;
    g_state.queued.next_argument[0] = 0;
}

bool TakeNextPbxCommand() {
    QueuedPbxCommand& q = g_state.queued;
    if (q.next[0] == 0) return false;
    // Both copies come before the emptying, which clears the very buffers they read from.
    StrCopy(q.command, kQueuedCommandChars, q.next);
    StrCopy(q.argument, kQueuedArgumentChars, q.next_argument);
    EmptyNextPbxCommand();
    return true;
}

LONG ScheduleRequest(LONG code, DRV_REQUESTID request, const WCHAR* command, const WCHAR* argument,
                     const WCHAR* next, const WCHAR* next_argument) {
    if (!may_schedule()) return LINEERR_OPERATIONUNAVAIL;
    remember(code, request, command, argument, next, next_argument);
    // Woken last, once the command, the code and the request ID are all in place for the thread to
    // read.
    ScheduleDelayedAction(0);
    return static_cast<LONG>(request);
}

LONG RunRequestNow(LONG code, DRV_REQUESTID request, const WCHAR* command, const WCHAR* argument) {
    // True only for a maneuver of the running drop or cancel: the code is locked, this thread
    // holds the scope, and the request ID has already been taken. Other threads fall through to
    // may_schedule and are refused.
    const bool inside_drop = code_locked() && g_lock_owner == GetCurrentThreadId() &&
                             TheLineData().remembered_request_id == 0;
    if (!inside_drop && !may_schedule()) return LINEERR_OPERATIONUNAVAIL;
    const LONG drop_code = g_state.pending;
    // Lifts the lock so that remember can store the maneuver's code. With 210 pending and code 300
    // asked for, the code goes 210, -1, 300, then whatever the action leaves, and finally 210
    // again.
    if (inside_drop) g_state.pending = kNoPendingAction;
    remember(code, request, command, argument, nullptr, nullptr);
    TSPI_DelayedActionEvent();
    if (inside_drop) g_state.pending = drop_code;
    return static_cast<LONG>(request);
}

// The former owner is kept so that nested scopes hand ownership back to the outer one instead of
// clearing it.
LockedActionScope::LockedActionScope() : previous_(g_lock_owner) {
    g_lock_owner = GetCurrentThreadId();
}

LockedActionScope::~LockedActionScope() {
    g_lock_owner = previous_;
}

LONG CompleteRequest(LONG result) {
    ATSPLineData& line = TheLineData();
    const DWORD request = line.remembered_request_id;
    // Cleared before the callback, so a second call finds 0 and the request is not completed
    // twice.
    line.remembered_request_id = 0;
    if (request && line.completion_proc) line.completion_proc(request, result);
    return result;
}

void EndGather(DWORD reason) {
    ATSPLineData& line = TheLineData();
    if (!line.gather_state) return;
    // The state and buffer are let go before the event is sent, so a further EndGather finds
    // nothing to end and sends no second event.
    line.gather_state = 0;
    line.gather_buffer = nullptr;
    SendLineEvent(line.active ? line.active->htCall : 0, LINE_GATHERDIGITS, reason,
                  line.gather_end_to_end_id);
}

void StartAnswerGuard(DWORD ms) {
    g_state.answer_guard_time = timeGetTime();
    g_state.answer_guard_span = ms;
}

bool AnswerGuardRuns() {
    // Unsigned subtraction survives the clock's wrap: started at 0xFFFFFFF0 and read at 0x10, the
    // elapsed time is 32 ms.
    return g_state.answer_guard_span != 0 &&
           timeGetTime() - g_state.answer_guard_time < g_state.answer_guard_span;
}

void ClearAnswerGuard() {
    g_state.answer_guard_time = 0;
    g_state.answer_guard_span = 0;
}

void ResetToIdle() {
    ATSPLineData& line = TheLineData();
    ClearAnswerGuard();
    g_state.ringback_counter = 0;
    g_state.dial_countdown = 0;
    // A call whose state is still 0 or already IDLE gets no further IDLE report.
    if (line.active && line.active->state != 0 && line.active->state != LINECALLSTATE_IDLE)
        SetActiveState(LINECALLSTATE_IDLE, 0);
    line.digit_monitor_modes = 0;
    EndGather(LINEGATHERTERM_CANCEL);
    g_state.hangup_countdown = 0;
    g_state.pending = kNoPendingAction;
}

}  // namespace mv::tsp
