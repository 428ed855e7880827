/*
 * Runs the action whose code is pending, under the provider lock. TSPI_DelayedActionEvent reads
 * the code and picks one handler, which usually executes the queued PBX command, completes the
 * remembered request, reports call states and ends through FinishAction or FailAction. Those two
 * restore call progress and store the next code, normally a call phase or none. An outgoing call
 * takes two rounds: make_call stores the dial action and a later event runs it. A handler that
 * left its own code pending would be run again by the next wake.
 */
#include "tsp/delayed_action_event.h"

#include "common/device_command_codes.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_drop.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_event_handler.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"
#include "tsp/tone_lists.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;

constexpr DWORD kDetectDialTone = 56;
constexpr DWORD kDialTicksWithoutDetection = 2;
constexpr DWORD kDialTicksWithoutNumber = 1;

// 201: an outgoing call that lineMakeCall put into `Active` starts.
void make_call() {
    ATSPLineData& line = TheLineData();
    // The call may be gone by the time the action runs; the code must still be cleared, or this
    // action would stay pending.
    if (!line.active) {
        SetPendingAction(kNoPendingAction);
        return;
    }
    SetActiveState(LINECALLSTATE_UNKNOWN, 0);
    SetSwitching(DialingSwitching(), 0);
    line.dial_tone_mode = LINEDIALTONEMODE_NORMAL;
    // Stored before the branches, since each of them leads to the dial action: two through a
    // countdown, the third through the device's dial-tone event.
    SetPendingAction(kActionDial);
    // The slot is read again because state and switching calls have run since the first test. With
    // no number to dial there is no tone to wait for, so one tick is enough.
    if (!line.active || line.active->destination[0] == 0) {
        ScheduleDelayedAction(kDialTicksWithoutNumber);
    } else if (line.check_dialtone == 0 || HandsetOffHook()) {
        // Detection is skipped when it is switched off or the handset is already off-hook; the
        // dial action then follows after two ticks.
        ScheduleDelayedAction(kDialTicksWithoutDetection);
    } else {
        // The dial-tone event (or the detection's time-out) moves the call on.
        SendDeviceCommand(dc::kDialToneWait, line.active->wait_for_dialtone / 1000, 0);
        SetDetectMode(kDetectDialTone);
        SendDeviceCommand(dc::kDial, dc::kDialDetectDialTone, 0);
    }
}

// 130: the device event handler dials the `Active` call's number.
void dial() {
    // Only the request ID is handed on. Neither the request nor the pending code is settled here;
    // that is left to the event handler.
    DeviceEventHandler(TheLineData().remembered_request_id, 0, 0, nullptr, 0);
}

// 208: the pass-through modem took the call.
void pass_through_connected() {
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    SetPendingAction(kNoPendingAction);
}

// 209: "Busy: Hangup automatically".
void busy_hang_up() {
    const ATSPCallData* call = TheLineData().active;
    // The call may have left BUSY between the scheduling and this run, and a call in another state
    // must not be reported disconnected. The code is cleared either way.
    if (call && call->state == LINECALLSTATE_BUSY)
        SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY);
    SetPendingAction(kNoPendingAction);
}

// 210: the drop of "TAPI: lineDrop is async". The drop completes its
// request itself; a refusal completes it with its result.
void drop() {
    ATSPLineData& line = TheLineData();
    {
        // Names this thread as the owner of the locked code, so that RunRequestNow accepts the
        // maneuvers DropCall may need while 210 is still pending.
        const LockedActionScope dropping;
        const DWORD request = line.remembered_request_id;
        // Taken out before DropCall for two reasons: RunRequestNow recognizes a maneuver of the
        // drop only while no request is remembered, and a maneuver's own CompleteRequest must not
        // answer the drop's request.
        line.remembered_request_id = 0;
        const LONG result = DropCall(line.call_to_drop, request);
        LogLineF(u" TSPI_lineDrop (ASYNC) returns %.08lx", static_cast<DWORD>(result));
        if (result < 0 && request && line.completion_proc) line.completion_proc(request, result);
    }
    // Gives up 210. Until then every new request is refused, and only kNoPendingAction can replace
    // the code.
    SetPendingAction(kNoPendingAction);
}

// 303, 304, 319: a call picked up or unparked into `Active`.
void pick_up() {
    if (!RunQueuedCommand()) {
        // The call was placed in the slot before the pickup was tried, so a failed command has to
        // free it again.
        FreeCallSlot(kSlotActive);
        LogLine(u"!TSPI_linePickup: Exiting line (ERROR)");
        return FailAction();
    }
    // The request is answered before the state report, so TAPI has the reply to the pickup when
    // the call turns CONNECTED.
    CompleteRequest(0);
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    FinishAction(kPhaseTalking);
}

// 305: the waiting call in `Consult` picked up; the talking call is held.
void pick_up_waiting() {
    if (!RunQueuedCommand()) {
        // Only the waiting call's slot is freed; the talking call in Active keeps its state.
        FreeCallSlot(kSlotConsult);
        LogLine(u"!TSPI_linePickup: Exiting line (ERROR)");
        return FailAction();
    }
    // The order matters because SetActiveState works on whichever call is in Active. The talking
    // call is reported ONHOLD there first, the swap then brings the waiting call into Active, and
    // the second report makes that one CONNECTED.
    SetActiveState(LINECALLSTATE_ONHOLD, 0);
    SwapActiveConsult();
    CompleteRequest(0);
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    FinishAction(kPhaseTalking);
}

// 314: a device-specific PBX command.
void dev_specific() {
    if (!RunQueuedCommand()) {
        LogLine(u"!TSPI_lineDevSpecific: Exiting line (OPERATIONFAILED)");
        return FailAction();
    }
    CompleteRequest(0);
    FinishAction();
}

// 317, 318: the call parked; the line rests.
void park() {
    if (!RunQueuedCommand()) {
        LogLine(u"!TSPI_linePark: Exiting line (OPERATIONFAILED)");
        return FailAction();
    }
    CompleteRequest(0);
    LogLine(u" TSPI_linePark: Done !");
    // The park is answered first, then the call goes IDLE. FinishAction still has to follow, as
    // ResetToIdle clears the code but does not restore call progress.
    ResetToIdle();
    FinishAction();
}

// 327: digits generated on the call; LINE_GENERATE tells how it ended,
// unless stop dialing ended the generation first (and told it).
// The lock is let go while the digits go out, so a new generation may have
// begun by then: only the one this action dials is ended here.
void generate_digits() {
    ATSPLineData& line = TheLineData();
    const LONG generation = line.generating;
    const bool done = RunQueuedCommand(line.generate_digit_duration);
    if (EndGenerationOf(generation)) {
        if (done)
            LogLine(u" TSPI_lineGenerateDigits: returned...");
        else
            LogLine(u"!TSPI_lineGenerateDigits: Exiting line (OPERATIONFAILED)");
        SendLineEvent(line.active ? line.active->htCall : 0, LINE_GENERATE,
                      done ? LINEGENERATETERM_DONE : LINEGENERATETERM_CANCEL,
                      line.generate_end_to_end_id, GetTickCount());
        // Cleared only after the event above has carried it, and only if this generation was still
        // the current one; a newer generation keeps its own ID.
        line.generate_end_to_end_id = 0;
    }
    FinishAction();
}

}  // namespace

// Success is a result of 0 from ExecutePbxCommand. The texts passed are the queue's own buffers,
// not copies, so they hold only until the queue is written again.
bool RunQueuedCommand(DWORD digit_duration) {
    const QueuedPbxCommand& q = TheDelayedActions().queued;
    return ExecutePbxCommand(q.command, q.argument, digit_duration) == 0;
}

// For a maneuver inside a drop the code stored here is short-lived, because RunRequestNow puts the
// drop's code back as soon as the action returns.
void FinishAction(LONG next) {
    RestoreCallProgress();
    SetPendingAction(next);
}

// Clears both things that block scheduling, the remembered request and the pending code, so the
// next request can be accepted after a failure.
void FailAction() {
    CompleteRequest(LINEERR_OPERATIONFAILED);
    FinishAction();
}

void StartDialPhase() {
    DelayedActionState& state = TheDelayedActions();
    SetPendingAction(kPhaseDialing);
    state.ringback_counter = 0;
    // Counted in seconds and taken from the line's manual dialing timeout; the ringback count
    // starts again from zero with it.
    state.dial_countdown = TheLineData().manual_dialing_timeout;
}

void TSPI_DelayedActionEvent() {
    const ProviderGuard guard;
    // Read once and under the guard: an action cancelled while this thread waited for the lock
    // shows up as -1 and ends in the default branch.
    const LONG code = PendingAction();
    LogLineF(u" TSPI_DelayedActionEvent: %x", static_cast<DWORD>(code));
    switch (code) {
        case kActionDial:
            return dial();
        case kActionMakeCall:
            return make_call();
        case kActionPassThroughConnected:
            return pass_through_connected();
        case kActionBusyHangUp:
            return busy_hang_up();
        case kActionDropping:
            return drop();
        case kActionHold:
            return HoldAction();
        case kActionUnhold:
            return UnholdAction();
        case kActionSwap:
            return SwapAction();
        case kActionPickup:
        case kActionPickupFrom:
        case kActionUnpark:
            return pick_up();
        case kActionPickupWaiting:
            return pick_up_waiting();
        case kActionSetupTransfer:
            return SetupTransferAction();
        case kActionCompleteTransfer:
            return CompleteTransferAction();
        case kActionCompleteConference:
            return CompleteConferenceAction();
        case kActionSetupConference:
            return SetupConferenceAction();
        case kActionPrepareAddToConference:
            return PrepareAddToConferenceAction();
        case kActionAddToConference:
            return AddToConferenceAction();
        case kActionRemoveFromConference:
            return RemoveFromConferenceAction();
        case kActionBlindTransfer:
            return BlindTransferAction();
        case kActionDevSpecific:
            return dev_specific();
        case kActionDirectedPark:
        case kActionPark:
            return park();
        case kActionForwardCancel:
            return ForwardCancelAction();
        case kActionForward:
        case kActionForwardAfterCancel:
            // Both codes share one handler; the flag is true for a plain forward (321) and false
            // for one that follows a cancel (323). The consult pair below works alike with 322 and
            // 324.
            return ForwardAction(code == kActionForward);
        case kActionConsultForward:
        case kActionConsultForwardAfterCancel:
            return ConsultForwardAction(code == kActionConsultForward);
        case kActionCancelConference:
            return CancelConferenceAction();
        case kActionGenerateDigits:
            return generate_digits();
        default:
            return;  // nothing pending, or a call phase
    }
}

// The event handler takes no arguments: what it runs is decided by the pending code and queue at
// the moment it is called.
void InstallDelayedActions() {
    TheHiddenLink().SetDelayedActionHandlers(TSPI_DelayedActionEvent, OneSecondTick);
}

}  // namespace mv::tsp
