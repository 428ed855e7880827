// Placing, answering and accepting calls.
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/async_success.h"
#include "tsp/call_control.h"
#include "tsp/call_control_checks.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_reports.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/pass_through.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// Places outgoing calls and answers or accepts incoming ones. LineMakeCall runs all its refusals
// first, then moves a held call aside, fills the active slot and either enters pass-through or
// starts dialling. LineAnswer connects a call in the active slot at once, but schedules a PBX
// command for one that waits behind a talking call. LineAccept only marks an offered call as
// accepted. They share the line data and hold the guard until they return.
constexpr const WCHAR* kMakeCall = u"TSPI_lineMakeCall";
constexpr const WCHAR* kAnswer = u"TSPI_lineAnswer";
// Used as a mask: bits 1 to 3 may be set. Flags of 0x6 pass, while 0x1 leaves a bit outside the
// mask and is refused.
constexpr DWORD kAllowedParamFlags = 0xE;
constexpr DWORD kAnswerSwitching = 26;

// Compares whole values, not single bits, so voice combined with pass-through is fine but voice
// combined with another mode is not. 0 stands for a caller who named no mode.
bool bearer_allowed(DWORD bearer) {
    return bearer == 0 || bearer == LINEBEARERMODE_VOICE || bearer == LINEBEARERMODE_PASSTHROUGH ||
           bearer == (LINEBEARERMODE_PASSTHROUGH | LINEBEARERMODE_VOICE);
}

// True when more digits are to be expected: "555;" and a null or empty number give true, "5551234"
// gives false. The empty test also keeps length - 1 from wrapping around.
bool dial_incomplete(const WCHAR* number) {
    if (!number || number[0] == 0) return true;
    const std::size_t length = StrLen(number);
    return number[length - 1] == u';';
}

}  // namespace

LONG LineMakeCall(DRV_REQUESTID request, HDRVLINE, HTAPICALL htCall, LPHDRVCALL lphdCall,
                  const WCHAR* number, const LINECALLPARAMS* params) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLineF(u" Entering TSPI_lineMakeCall (%s)", number ? number : u"");
    if (const LONG refused = CheckBusyAndService()) return refused;
    if (!CanControlCalls(false)) return LINEERR_OPERATIONUNAVAIL;
    if (number)
        if (const LONG refused = CheckDialString(kMakeCall, number)) return refused;
    bool move_held = false;
    // An occupied active slot is acceptable only if its call is on hold and the consult slot is
    // free to receive it. The move itself waits until the later checks have passed, so a refusal
    // leaves both calls where they were.
    if (line.active && line.active->state != 0) {
        if (line.consult || line.active->state != LINECALLSTATE_ONHOLD)
            return RefuseCall(kMakeCall, u"RESOURCEUNAVAIL", LINEERR_RESOURCEUNAVAIL);
        move_held = true;
    }
    DWORD bearer = 0;
    DWORD flags = kDefaultCallParamFlags;
    if (params) {
        bearer = params->dwBearerMode;
        // Pass-through needs an entry on the line as well as an allowed mode. Without params the
        // bearer stays 0 and this test is skipped.
        if (((bearer & LINEBEARERMODE_PASSTHROUGH) &&
             line.pass_through_entry == kNoPassThroughEntry) ||
            !bearer_allowed(bearer))
            return RefuseCall(kMakeCall, u"INVALBEARERMODE", LINEERR_INVALBEARERMODE);
        if (params->dwCallParamFlags & ~kAllowedParamFlags)
            return RefuseCall(kMakeCall, u"INVALCALLPARAMS", LINEERR_INVALCALLPARAMS);
        flags = params->dwCallParamFlags;
    }
    if (CountCalls(0) >= static_cast<DWORD>(kCallCount))
        return RefuseCall(kMakeCall, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    // Every check passed: the held call waits for the transfer.
    if (move_held) {
        // The active slot must be emptied before TakeNewCall fills it; the old call lives on in
        // the consult slot.
        line.consult = line.active;
        line.active = nullptr;
        SetConsultState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    }
    line.call_param_flags = flags;
    ATSPCallData* call =
        TakeNewCall(kSlotActive, htCall, lphdCall, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
    SetActiveAddress(number);
    ApplyCallParams(call, params);
    line.dial_incomplete = dial_incomplete(number) ? 1 : 0;
    // Ordinary calls are recorded as voice even when the caller gave 0; only a successful
    // pass-through replaces this with the requested mode.
    call->bearer_mode = LINEBEARERMODE_VOICE;
    if ((bearer & LINEBEARERMODE_PASSTHROUGH) && line.pass_through_entry != kNoPassThroughEntry) {
        const LONG result = EnterPassThrough();
        if (result < 0) {
            // The slot was taken above, so each failure from here on has to free it, or the line
            // would look occupied to the next call.
            FreeCallSlot(kSlotActive);
            return RefuseCall(kMakeCall, u"ERROR occured", result);
        }
        call->bearer_mode = bearer;
        ReportNumCalls();
        return result;
    }
    if (number && number[0] != 0 && LineInUse() && !move_held)
        LogLine(u"!lineMakeCall: should LINEERR_INUSE, but let you go...");
    const LONG scheduled = RunRequestNow(kActionMakeCall, request, nullptr);
    if (scheduled < 0) {
        FreeCallSlot(kSlotActive);
        return scheduled;
    }
    // The request is done before the call is dialled; its states follow.
    CompleteRequest(0);
    return static_cast<LONG>(request);
}

LONG LineAnswer(DRV_REQUESTID request, HDRVCALL hdCall) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" Entering TSPI_lineAnswer");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) return RefuseCall(kAnswer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (call->state != LINECALLSTATE_OFFERING && call->state != LINECALLSTATE_ACCEPTED)
        return RefuseCall(kAnswer, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // A call in the active slot needs no PBX command: the line is switched directly and the
    // request is completed before returning.
    if (call == line.active) {
        // A threshold of 0 turns the guard off, and clearing it removes one left from an earlier
        // call.
        const DWORD threshold = ReadHiddenSetting(hidden_value::kCallerIdThreshold);
        if (threshold) {
            LogLineF(u" *** (AGCS) call started(%ld) ! ***", static_cast<long>(threshold));
            StartAnswerGuard(threshold);
        } else {
            ClearAnswerGuard();
        }
        // Switching comes before the state change, so a failure never reports the call as
        // CONNECTED.
        const LONG switched = SetSwitching(kAnswerSwitching, 0);
        if (switched < 0) {
            LogLineF(u"!TSPI_lineAnswer: Exiting line (OPERATIONFAILED %.08lx)",
                     static_cast<DWORD>(switched));
            return LINEERR_OPERATIONFAILED;
        }
        TheDelayedActions().hangup_countdown = 0;
        SetActiveState(LINECALLSTATE_CONNECTED, 0);
        SetPendingAction(kPhaseTalking);
        // Completed at once; a request still remembered keeps its place.
        if (request && line.completion_proc) line.completion_proc(request, 0);
        return static_cast<LONG>(request);
    }
    // The call is not in the active slot, so it can be taken only while another one is talking
    // there.
    if (line.active && line.active->state == LINECALLSTATE_CONNECTED) {
        const PbxDefinition pbx = LoadLocationPbx();
        const WCHAR* pickup = UsableSlot(pbx, kPbxPickupWaiting);
        if (!pickup) return RefuseCall(kAnswer, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
        LogLine(u" TSPI_lineAnswer: Pickup Call-Waiting...");
        // The pickup command is sent only if the call really ends up in the consult slot, hence
        // the check afterwards.
        MoveOtherToConsult(call);
        if (call != line.consult)
            return RefuseCall(kAnswer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
        return ScheduleRequest(kActionPickupWaiting, request, pickup);
    }
    return RefuseCall(kAnswer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
}

LONG LineAccept(DRV_REQUESTID request, HDRVCALL hdCall) {
    const ProviderGuard guard;
    LogLine(u" Entering TSPI_lineAccept");
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) return RefuseCall(u"TSPI_lineAccept", u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (call->state != LINECALLSTATE_OFFERING)
        return RefuseCall(u"TSPI_lineAccept", u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // The post first: while another waits the call stays OFFERING.
    const LONG posted = PostAsyncSuccess(request);
    if (posted < 0) return posted;
    // Written to the call itself, as the handle may belong to either slot; no slot is checked
    // here.
    call->state = LINECALLSTATE_ACCEPTED;
    call->state_mode = 0;
    ReportCallState(1, call->htCall, LINECALLSTATE_ACCEPTED, 0, call->media_mode);
    return posted;
}

}  // namespace mv::tsp
