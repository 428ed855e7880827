// Holding, taking back and swapping calls.
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control.h"
#include "tsp/call_control_checks.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// Holds the talking call, takes a held one back and exchanges the two, using the commands defined
// for the location's PBX. Each function takes the guard, turns away a busy provider, resolves its
// handles and checks slot and state before it schedules a request or passes the work to SwapCalls
// or UnholdCalls. The active and consult slots of the shared line data decide which call may be
// acted on. None of the three writes a call's state itself.
constexpr const WCHAR* kHold = u"TSPI_lineHold";
constexpr const WCHAR* kUnhold = u"TSPI_lineUnhold";
constexpr const WCHAR* kSwapHold = u"TSPI_lineSwapHold";

}  // namespace

LONG LineHold(DRV_REQUESTID request, HDRVCALL hdCall) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" Entering TSPI_lineHold");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call || call != line.active)
        return RefuseCall(kHold, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    // Must come before the CONNECTED test: a held call would fail that one, and holding twice is
    // not treated as an error.
    if (IsHeldState(call->state)) {
        LogLine(u"!TSPI_lineHold: Already held...");
        return 0;
    }
    if (call->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kHold, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    if (!CanControlCalls(true))
        return RefuseCall(kHold, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    const PbxDefinition pbx = LoadLocationPbx();
    // With two calls a hold can stand for a swap, if the setting allows it and the PBX has a swap
    // command. The consult slot may be empty, so it is tested before its state is read.
    if (CountCalls(0) == 2 && line.consult && line.consult->state == LINECALLSTATE_ONHOLD &&
        UsableSlot(pbx, kPbxSwapWaiting) && ReadHiddenSetting(hidden_value::kSwapWaitingWithHold)) {
        LogLine(u" TSPI_lineHold: maybe...");
        return SwapCalls(line.consult, LINECALLSTATE_ONHOLD, request);
    }
    // Two calls that did not qualify for the swap above end here, for instance when the hidden
    // setting is 0.
    if (CountCalls(0) != 1)
        return RefuseCall(kHold, u"OPERATIONUNAVAIL - too many calls", LINEERR_OPERATIONUNAVAIL);
    const WCHAR* hold = UsableSlot(pbx, kPbxHold);
    if (!hold) return RefuseCall(kHold, u"end)(OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    return ScheduleRequest(kActionHold, request, hold);
}

LONG LineUnhold(DRV_REQUESTID request, HDRVCALL hdCall) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" Entering TSPI_lineUnhold");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    // Has to precede the slot check, which looks at the slots as this call leaves them.
    if (call) MoveOtherToConsult(call);
    if (!call || (call != line.active && call != line.consult))
        return RefuseCall(kUnhold, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (call->state == LINECALLSTATE_CONNECTED) {
        LogLine(u" TSPI_lineUnhold: Already CONNECTED !");
        return 0;
    }
    if (!IsHeldState(call->state))
        return RefuseCall(kUnhold, u"Regular) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    if (!CanControlCalls(true))
        return RefuseCall(kUnhold, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    // With a second call in the consult slot the plain unhold command below is not used. Any
    // negative result becomes OPERATIONUNAVAIL, while zero or a request ID passes through.
    if (line.consult) {
        const LONG result = UnholdCalls(FindProgressCall(), call->state, request, false);
        return result < 0 ? LINEERR_OPERATIONUNAVAIL : result;
    }
    const PbxDefinition pbx = LoadLocationPbx();
    const WCHAR* unhold = UsableSlot(pbx, kPbxUnHold);
    if (!unhold) return RefuseCall(kUnhold, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    return ScheduleRequest(kActionUnhold, request, unhold);
}

LONG LineSwapHold(DRV_REQUESTID request, HDRVCALL hdActive, HDRVCALL hdHeld) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" Entering TSPI_lineSwapHold");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* active = CallFromHandle(hdActive);
    ATSPCallData* held = CallFromHandle(hdHeld);
    if (held) MoveOtherToConsult(held);
    // The null tests matter: an empty slot is null too, so a bad handle would otherwise match it.
    if (!active || !held || active != line.active || held != line.consult)
        return RefuseCall(kSwapHold, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (active->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kSwapHold, u"Regular) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    return SwapCalls(held, held->state, request);
}

}  // namespace mv::tsp
