/*
 * Decides how a call leaves the line, from its own state and that of the call beside it, then
 * makes calls IDLE, reports them and completes the request. Both entry points take the provider
 * lock, turn the handle into a call and reach DropCall, directly or, for an asynchronous lineDrop,
 * through an action. A lone call goes to FullDrop; the conference call and the others have their
 * own rules, which end in a single drop, a full drop, a PBX command or a LINEERR code. Everything
 * works on the one shared line data, whose slots can change during a drop.
 */
#include "tsp/call_drop.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/async_success.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/pass_through.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// TAPI call states are single bits, so one AND tests the whole set. CONNECTED and DISCONNECTED
// count as progress here; 0, IDLE, OFFERING, ACCEPTED and the hold and conference states do not
// match and reach the switch in drop_other_call.
constexpr DWORD kProgressStates =
    LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY |
    LINECALLSTATE_SPECIALINFO | LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING |
    LINECALLSTATE_DISCONNECTED | LINECALLSTATE_UNKNOWN;

bool in_use(const ATSPCallData* call) {
    const int index = CallIndex(call);
    return index >= 0 && TheLineData().call_in_use[index];
}

// The slot number that names the call, -1 for none.
int slot_naming(const ATSPCallData* call) {
    const ATSPLineData& line = TheLineData();
    if (line.active == call) return kSlotActive;
    if (line.consult == call) return kSlotConsult;
    if (line.conf == call) return kSlotConf;
    for (int i = 0; i < kOtherSlotCount; ++i)
        if (line.other[i] == call) return kSlotOtherFirst + i;
    return -1;
}

void free_call(ATSPCallData* call) {
    const int slot = slot_naming(call);
    if (slot >= 0) return FreeCallSlot(slot);
    // In use in no slot: nothing else names it.
    ATSPLineData& line = TheLineData();
    // A call that has no index or is already marked unused is left alone, so freeing it twice does
    // not report the number of calls again.
    const int index = CallIndex(call);
    if (index < 0 || !line.call_in_use[index]) return;
    call->htCall = 0;
    call->state = 0;
    line.call_in_use[index] = 0;
    ReportNumCalls();
}

// The call IDLE, reported when it was not IDLE already.
void make_idle(ATSPCallData* call) {
    // This lets go_on run after DropActive has already reset the call: TAPI still gets a single
    // IDLE report for it.
    if (call->state == LINECALLSTATE_IDLE) return;
    call->state = LINECALLSTATE_IDLE;
    call->state_mode = 0;
    ReportCallState(1, call->htCall, LINECALLSTATE_IDLE, 0, call->media_mode);
}

// The end of a drop: success for the request. While another post waits,
// the request is completed here, so that it is completed once.
LONG complete_drop(DRV_REQUESTID request) {
    const LONG posted = PostAsyncSuccess(request);
    if (posted != LINEERR_RESOURCEUNAVAIL) return posted;
    // The request id is returned here too, so the caller sees the same answer whether the
    // completion was posted or has already been made.
    if (const ASYNC_COMPLETION proc = TheLineData().completion_proc) proc(request, 0);
    return static_cast<LONG>(request);
}

// A drop of a call that is IDLE already.
LONG idle_rule(DRV_REQUESTID request) {
    // With the setting at 0 the drop is refused; otherwise it succeeds without a new state report,
    // since the call has not changed.
    if (!ReadHiddenSetting(hidden_value::kOnHookIdle)) return LINEERR_INVALCALLSTATE;
    LogLine(u" *** Call already IDLE, so just send SUCCESS... ***");
    return complete_drop(request);
}

// Step 4: the call IDLE, freed when freeing, the slots put right.
LONG go_on(ATSPCallData* call, DRV_REQUESTID request, bool freeing) {
    ATSPLineData& line = TheLineData();
    // Read before anything is freed, because freeing the call can empty or refill the `Active`
    // slot.
    const bool was_active = line.active == call;
    make_idle(call);
    if (freeing) free_call(call);
    // An IDLE call that stays in `Active` would hide the one in `Consult`, so the two change
    // places once the dropped call was the active one.
    if (was_active && line.active && line.consult) SwapActiveConsult();
    // TAPI is told the state of whichever call is active now. Dropping a waiting B beside a
    // talking A gives B IDLE, then A CONNECTED.
    if (!freeing && line.active)
        ReportCallState(1, line.active->htCall, line.active->state, line.active->state_mode,
                        line.active->media_mode);
    return complete_drop(request);
}

LONG drop_conf(ATSPCallData* call, DRV_REQUESTID request, bool freeing) {
    // Closing the conference call removes it alone; its members keep their states and slots, and
    // no PBX command is sent.
    if (freeing) {
        make_idle(call);
        free_call(call);
        return complete_drop(request);
    }
    switch (call->state) {
        case 0:
            LogLine(u"!*** Trying to drop a (conf) Call in 0 ***");
            return LINEERR_INVALCALLSTATE;
        case LINECALLSTATE_IDLE:
            LogLine(u"!*** Trying to drop a (conf) Call in IDLE ***");
            return idle_rule(request);
        // A talking conference ends for all its calls, whereas one still being set up is
        // cancelled, so that a member may be kept.
        case LINECALLSTATE_CONNECTED:
            return FullDrop(request, false);
        default:
            return CancelConf(call, request, true);
    }
}

// A call in a state of call progress, by the other call's state.
LONG drop_progress_call(ATSPCallData* call, DRV_REQUESTID request, bool freeing) {
    ATSPLineData& line = TheLineData();
    // For a call in `Consult` or an `Other` slot, the call that decides is the one in `Active`. An
    // empty slot counts as state 0.
    ATSPCallData* other = line.active == call ? line.consult : line.active;
    const DWORD other_state = other ? other->state : 0;
    switch (other_state) {
        case 0:
        case LINECALLSTATE_IDLE:
            LogLine(u" *** Dropping a call while another is IDLE/0 ***");
            // The line is released too: an IDLE call must not leave it held.
            if (line.active == call) DropActive(call, false);
            return go_on(call, request, freeing);
        case LINECALLSTATE_OFFERING:
        case LINECALLSTATE_ACCEPTED:
            LogLine(u" *** Dropping a call while another is waiting (offering) ***");
            // A dropped call outside `Active` does not own the line, so nothing is hung up for it.
            if (line.active != call) return go_on(call, request, freeing);
            DropActive(call, freeing);
            // The waiting call has to move into `Active` once the dropped one there is IDLE; it
            // keeps its OFFERING or ACCEPTED state.
            SwapIfActiveIdle();
            return complete_drop(request);
        case LINECALLSTATE_ONHOLD:
            LogLine(u" *** Dropping a call while another is ONHOLD ***");
            // The held call is passed on, not the dropped one, because its state selects the PBX
            // command.
            return UnholdCalls(other, LINECALLSTATE_ONHOLD, request, true);
        case LINECALLSTATE_CONFERENCED:
        case LINECALLSTATE_ONHOLDPENDCONF:
            LogLine(u" *** Dropping a call while another is ONHOLD-CONF ***");
            return CancelConf(other, request, true);
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
            LogLine(u" *** Dropping a call while another is ONHOLD-xFER ***");
            return UnholdCalls(other, LINECALLSTATE_ONHOLDPENDTRANSFER, request, true);
        default:
            LogLine(u"!*** Impossible situation - 2 calls on dialing ***");
            LogLineF(u"!*** This ;S%.08lx  Other ;S%.08lx ***", call->state, other_state);
            return LINEERR_INVALCALLSTATE;
    }
}

LONG drop_other_call(ATSPCallData* call, DRV_REQUESTID request, bool freeing) {
    const DWORD state = call->state;
    if (state & kProgressStates) return drop_progress_call(call, request, freeing);
    switch (state) {
        case 0:
            if (freeing) break;
            LogLine(u"!*** Trying to drop a Call in 0 ***");
            return LINEERR_INVALCALLSTATE;
        case LINECALLSTATE_IDLE:
            if (freeing) break;
            LogLine(u"!*** Trying to drop a (single) Call in IDLE ***");
            return idle_rule(request);
        case LINECALLSTATE_OFFERING:
        case LINECALLSTATE_ACCEPTED:
            break;
        case LINECALLSTATE_ONHOLD:
            // Refused only when all three hold: exactly two calls, no countdown running on this
            // one, and the setting at 0. This comes before any look at `freeing`, so a close is
            // refused as well. With three calls the held one is dropped alone.
            if (CountCalls(0) == 2 && call->countdown == 0 &&
                !ReadHiddenSetting(hidden_value::kHeldCallDropDisabled)) {
                LogLine(u"!*** Trying to drop a Call-Waiting HELD call ***");
                return LINEERR_OPERATIONUNAVAIL;
            }
            break;
        case LINECALLSTATE_CONFERENCED:
        case LINECALLSTATE_ONHOLDPENDCONF:
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
            if (freeing) break;
            LogLine(u"!*** Trying to drop a Call on HOLD/CONFERENCED ***");
            return LINEERR_INVALCALLSTATE;
        default:
            LogLineF(u"!*** Trying to drop a Call ;S%.08lx", state);
            return LINEERR_INVALCALLSTATE;
    }
    return go_on(call, request, freeing);
}

}  // namespace

LONG DropCall(ATSPCallData* call, DRV_REQUESTID request, bool freeing) {
    // Tested before the state is read, since a call that is no longer in use has no meaningful
    // state.
    if (!in_use(call)) return LINEERR_INVALCALLHANDLE;
    if (CountCalls(0) == 1) {
        if (call->state == 0 && !freeing) {
            LogLine(u"!*** Trying to drop a Call in 0 ***");
            return LINEERR_INVALCALLSTATE;
        }
        // A lone call needs no decision about a neighbour. Closing one that is IDLE also goes this
        // way, which frees it without another IDLE report.
        if (freeing || call->state != LINECALLSTATE_IDLE) return FullDrop(request, freeing);
        LogLine(u"!*** Trying to drop a (single) Call in IDLE ***");
        return idle_rule(request);
    }
    if (call == TheLineData().conf) return drop_conf(call, request, freeing);
    return drop_other_call(call, request, freeing);
}

LONG FullDrop(DRV_REQUESTID request, bool freeing) {
    ATSPLineData& line = TheLineData();
    LogLineF(u" *** FullDrop (%s) ***", freeing ? u"freeing" : u"keeping");
    if (LineInUse()) HangUpLine(freeing);
    // Two places are kept for `Conf` and `Consult` even when they are null. With both empty the
    // loop adds all kCallCount calls, hence the size of kCallCount + 2.
    ATSPCallData* order[kCallCount + 2] = {line.conf, line.consult};
    int count = 2;
    for (ATSPCallData& c : line.calls)
        if (&c != line.conf && &c != line.consult) order[count++] = &c;
    for (int i = 0; i < count; ++i) {
        ATSPCallData* call = order[i];
        // The active call is left for DropActive below, so its IDLE comes last: for a conference
        // the reports run conference, consult, active.
        if (!call || call == line.active || !in_use(call)) continue;
        make_idle(call);
        if (freeing) free_call(call);
    }
    DropActive(line.active, freeing);
    return complete_drop(request);
}

void DropActive(ATSPCallData* call, bool freeing) {
    ATSPLineData& line = TheLineData();
    if (!call || call != line.active) return;
    if (call->bearer_mode == kBearerPassThrough) {
        LeavePassThrough(call);
        // The remembered id is cleared before it is completed, so it cannot be completed a second
        // time by a later drop.
        const DWORD remembered = line.remembered_request_id;
        line.remembered_request_id = 0;
        if (remembered) complete_drop(remembered);
    } else if (LineInUse()) {
        HangUpLine(freeing);
    }
    // A pass-through call ends IDLE too, as every dropped call does.
    if (line.active == call && call->state != LINECALLSTATE_IDLE) ResetToIdle();
    if (freeing && line.active == call) FreeCallSlot(kSlotActive);
}

LONG LineDrop(DRV_REQUESTID request, HDRVCALL hdCall) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLineF(u" Entering TSPI_lineDrop %.08lx",
             static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(hdCall)));
    LogCallSlots();
    if (line.pbx_state != 0) LogLine(u" *#*#* Executing previous command ! *#*#*");
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) return LINEERR_INVALCALLHANDLE;
    if (ReadHiddenSetting(hidden_value::kLineDropAsync)) {
        // RunRequestNow is not given the call, so it must be stored before the action starts.
        line.call_to_drop = call;
        return RunRequestNow(kActionDropping, request, nullptr);
    }
    return DropCall(call, request, false);
}

LONG LineCloseCall(HDRVCALL hdCall) {
    const ProviderGuard guard;
    LogLineF(u" Entering TSPI_lineCloseCall %.08lx",
             static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(hdCall)));
    LogCallSlots();
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) return LINEERR_INVALCALLHANDLE;
    // Closing has no request to complete, so 0 is passed and success comes back as 0. A refusal
    // leaves the call in use.
    return DropCall(call, 0, true);
}

}  // namespace mv::tsp
