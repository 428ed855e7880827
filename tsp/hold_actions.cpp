// The delayed actions of hold, unhold and swap.
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/dial_text.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr std::size_t kPlusMarkChars = 3;  // "(+)"
constexpr DWORD kNewCallSettleMs = 100;

bool is_held(DWORD state) {
    return state == LINECALLSTATE_ONHOLD || state == LINECALLSTATE_ONHOLDPENDCONF ||
           state == LINECALLSTATE_ONHOLDPENDTRANSFER;
}

// The state a call of a swapped pair takes, from its own and the other's.
DWORD swapped_state(DWORD own, DWORD other) {
    // A call that stops talking takes over the other's pending state, so a transfer or conference
    // in progress stays marked: CONNECTED against ONHOLDPENDTRANSFER becomes ONHOLDPENDTRANSFER,
    // while the other becomes CONNECTED.
    if (own == LINECALLSTATE_CONNECTED)
        return other == LINECALLSTATE_ONHOLDPENDCONF || other == LINECALLSTATE_ONHOLDPENDTRANSFER
                   ? other
                   : LINECALLSTATE_ONHOLD;
    if (is_held(own) || own == LINECALLSTATE_CONFERENCED) return LINECALLSTATE_CONNECTED;
    // Also the answer for a missing call, whose state is 0.
    return LINECALLSTATE_IDLE;
}

DWORD state_of(const ATSPCallData* call) {
    return call ? call->state : 0;
}

// The new call of a hold with "(+)": in `Consult` at dial tone while the held
// call waits for the transfer, then the two change places.
bool hold_with_new_call() {
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineHold: Creating a new call in DIALTONE !");
    // Returning false makes HoldAction fall back to a plain hold.
    if (!line.line_event_proc || !NewCall(LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT,
                                          LINEMEDIAMODE_INTERACTIVEVOICE, false))
        return false;
    // Both states are set before the exchange, while the held call is still the active one. After
    // it `line.active` is the new call, so the caller fields cleared below are not those of the
    // held call.
    SetActiveState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    SetConsultState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL);
    SwapActiveConsult();
    if (ATSPCallData* call = line.active) {
        call->caller_number[0] = 0;
        call->caller_name[0] = 0;
        call->caller_id_flags = LINECALLPARTYID_UNAVAIL;
        SendLineEvent(call->htCall, LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID);
    }
    ProviderSleep(kNewCallSettleMs);
    StartDialPhase();
    return true;
}

}  // namespace

void HoldAction() {
    WCHAR* command = TheDelayedActions().queued.command;
    const bool new_call = EndsWithPlus(command);
    // Cut in place before the command runs, since RunQueuedCommand takes no argument: "12(+)" has
    // length 5, so the zero goes to index 2 and leaves "12".
    if (new_call) command[StrLen(command) - kPlusMarkChars] = 0;
    if (!RunQueuedCommand()) {
        LogLine(u"!TSPI_lineHold: Could not ExecutePbx");
        return FailAction();
    }
    CompleteRequest(0);
    if (new_call && hold_with_new_call()) return FinishAction(kPhaseDialing);
    SetActiveState(LINECALLSTATE_ONHOLD, 0);
    FinishAction();
}

void UnholdAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) return FailAction();
    SwapIfConsultIdle();
    // Tested after SwapIfConsultIdle, which may have changed the slots.
    if (line.consult && line.consult->state != LINECALLSTATE_IDLE) {
        LogLine(u" todo: SetConnectedCallAsConsult was added after 1.07.98");
        SetConsultState(LINECALLSTATE_IDLE, 0);
    }
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    CompleteRequest(0);
    FinishAction();
}

void SwapAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) return FailAction();
    LogCallSlots();
    // Both states are read before any is set, as each new state depends on both old ones.
    const DWORD active = state_of(line.active);
    const DWORD consult = state_of(line.consult);
    DWORD new_active = swapped_state(active, consult);
    DWORD new_consult = swapped_state(consult, active);
    if (consult == LINECALLSTATE_CONFERENCED &&
        state_of(line.conf) == LINECALLSTATE_ONHOLDPENDCONF) {
        // A swap while a conference is being set up: the call that talked
        // ends with the conference, and its member talks again.
        new_consult = LINECALLSTATE_CONNECTED;
        // swapped_state gave ONHOLD here, because a CONFERENCED partner is not a pending one.
        if (active == LINECALLSTATE_CONNECTED) new_active = LINECALLSTATE_IDLE;
        SetConfState(LINECALLSTATE_IDLE, 0);
    }
    CompleteRequest(0);
    // The side going on hold or idle is set first, so two calls are not reported connected at
    // once. In the other branch CONNECTED with ONHOLDPENDTRANSFER turns into ONHOLDPENDTRANSFER
    // with CONNECTED, and the exchange then brings the talking call into the active slot.
    if (new_consult == LINECALLSTATE_IDLE || new_active == LINECALLSTATE_CONNECTED) {
        SetConsultState(new_consult, 0);
        SetActiveState(new_active, 0);
    } else {
        SetActiveState(new_active, 0);
        SetConsultState(new_consult, 0);
        SwapActiveConsult();
    }
    FinishAction();
}

}  // namespace mv::tsp
