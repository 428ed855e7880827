// Dialing more of the number on the `Active` call.
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control_checks.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_settings.h"
#include "tsp/delayed_action.h"
#include "tsp/digits_tones.h"
#include "tsp/event_rows.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// Continues dialling on the call in the line's active slot. LineDial makes its checks before it
// stores anything, records the number, runs a PBX prefix to its end where a held consultation call
// needs one, and leaves the number itself to the scheduled kActionDial. CheckActiveCall is the
// gate that the other digit entry points share. They all work on the one record behind
// TheLineData(), under the provider lock.
constexpr const WCHAR* kDial = u"TSPI_lineDial";

bool dial_incomplete(const WCHAR* number) {
    // A null or empty number counts as unfinished, which also keeps the index below from going
    // under zero. "555;" is unfinished, "5551234" is not.
    if (!number || number[0] == 0) return true;
    return number[StrLen(number) - 1] == u';';
}

}  // namespace

LONG CheckActiveCall(const WCHAR* entry, HDRVCALL hdCall, bool disconnected_too) {
    const ATSPLineData& line = TheLineData();
    const ATSPCallData* call = CallFromHandle(hdCall);
    // The slot decides, not just the handle: a valid handle of the consultation call is refused
    // here as a bad handle, before its state is looked at.
    if (!call || call != line.active)
        return RefuseCall(entry, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (call->state == 0 || call->state == LINECALLSTATE_IDLE ||
        (disconnected_too && call->state == LINECALLSTATE_DISCONNECTED))
        return RefuseCall(entry, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    return 0;
}

LONG LineDial(DRV_REQUESTID request, HDRVCALL hdCall, const WCHAR* number, DWORD) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" Entering TSPI_lineDial");
    if (const LONG refused = CheckBusyAndService()) return refused;
    if (!CanControlCalls(false))
        return RefuseCall(kDial, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (const LONG refused = CheckActiveCall(kDial, hdCall, true)) return refused;
    if (number)
        if (const LONG refused = CheckDialString(kDial, number)) return refused;
    // The prefix a consultation call on hold asks of the PBX.
    const WCHAR* prefix = nullptr;
    // Declared outside the block because prefix is taken from its slots and is still used after
    // the block ends.
    PbxDefinition pbx{};
    if (line.consult && IsExternalCall(0, line.active)) {
        LogLine(u" TSPI_lineDial: lineDial for PBX & External!!!");
        pbx = LoadLocationPbx();
        if (line.consult->state == LINECALLSTATE_ONHOLDPENDCONF)
            prefix = pbx.slots[kPbxSetupConfEx];
        else if (line.consult->state == LINECALLSTATE_ONHOLDPENDTRANSFER)
            prefix = pbx.slots[kPbxSetupTransEx];
        if (prefix) LogLineF(u" TSPI_lineDial: Prefix=[%s]", prefix);
        if (prefix && prefix[0] && !UsablePbxCommand(prefix)) {
            LogLine(u"!TSPI_lineDial: Exiting phone (ADDRESSBLOCKED)");
            return LINEERR_ADDRESSBLOCKED;
        }
    }
    SetActiveAddress(number);
    line.dial_incomplete = dial_incomplete(number) ? 1 : 0;
    line.pbx_command = nullptr;
    if (prefix && prefix[0] && ExecutePbxCommand(prefix, nullptr, 0) != 0) {
        // This request fails; the number stays for a later dial.
        LogLine(u"!TSPI_lineDial: Exiting line (OPERATIONFAILED)");
        // The failure travels through the completion procedure, so the return value is still the
        // request ID and not an error.
        if (request && line.completion_proc) line.completion_proc(request, LINEERR_OPERATIONFAILED);
        return static_cast<LONG>(request);
    }
    ReportCallInfo(line.active, LINECALLINFOSTATE_CALLEDID);
    // A negative value is a LINEERR code. It is returned with no completion, so the request is
    // answered just once.
    const LONG scheduled = ScheduleRequest(kActionDial, request, nullptr);
    if (scheduled < 0) return scheduled;
    // The request is done before the number is dialled.
    CompleteRequest(0);
    return static_cast<LONG>(request);
}

}  // namespace mv::tsp
