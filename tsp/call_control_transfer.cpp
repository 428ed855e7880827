// Transferring calls: setting a transfer up, completing it (as a transfer
// or as a conference) and the blind transfer.
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control.h"
#include "tsp/call_control_checks.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// The name goes into each refusal's log line, as in "!TSPI_lineBlindTransfer: Exiting line
// (INVALCALLSTATE)". The tests compare that text exactly.
constexpr const WCHAR* kSetupTransfer = u"TSPI_lineSetupTransfer";
constexpr const WCHAR* kCompleteTransfer = u"TSPI_lineCompleteTransfer";
constexpr const WCHAR* kBlindTransfer = u"TSPI_lineBlindTransfer";

// The consulted party need not have answered: ringing, busy or proceeding will do. A consultation
// call that is itself on hold will not.
bool is_consultation_state(DWORD state) {
    return state == LINECALLSTATE_RINGBACK || state == LINECALLSTATE_BUSY ||
           state == LINECALLSTATE_CONNECTED || state == LINECALLSTATE_PROCEEDING;
}

}  // namespace

// Takes the consultation call first and then schedules the PBX command, so the caller has its
// handle before the action runs. The result is the scheduled request's, or a negative error with
// the new call released again.
LONG LineSetupTransfer(DRV_REQUESTID request, HDRVCALL hdCall, HTAPICALL htConsultCall,
                       LPHDRVCALL lphdConsultCall, const LINECALLPARAMS* params) {
    // Held until return, so that the calls cannot change between the checks and the scheduling.
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineSetupTransfer");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call || call != line.active)
        return RefuseCall(kSetupTransfer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    // The active call is already known to be one of those counted, so a count of 1 means that
    // Consult is free for the new call below.
    if (CountCalls(0) != 1)
        return RefuseCall(kSetupTransfer, u"OPERATIONUNAVAIL - too many calls",
                          LINEERR_OPERATIONUNAVAIL);
    if (!CanControlCalls(true))
        return RefuseCall(kSetupTransfer, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (call->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kSetupTransfer, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // Without params neither this check nor the next applies. Voice is the lowest bearer bit, so
    // speech (2) is refused while voice (1) and 0 pass.
    if (params && params->dwBearerMode > LINEBEARERMODE_VOICE)
        return RefuseCall(kSetupTransfer, u"INVALBEARERMODE", LINEERR_INVALBEARERMODE);
    if (params && (params->dwCallParamFlags & LINECALLPARAMFLAGS_SECURE))
        return RefuseCall(kSetupTransfer, u"INVALCALLPARAMS", LINEERR_INVALCALLPARAMS);
    // Comes after the checks that need no new call, so those can return directly. From here on a
    // refusal has to give the entry back.
    ATSPCallData* consult = TakeNewCall(kSlotConsult, htConsultCall, lphdConsultCall,
                                        LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
    if (!consult) return RefuseCall(kSetupTransfer, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    ApplyCallParams(consult, params);
    const PbxDefinition pbx = LoadLocationPbx();
    const WCHAR* setup = UsableSlot(pbx, kPbxSetupTrans);
    // A PBX without a usable command yields a negative result as well, so that both failures go
    // through the same release below.
    const LONG result =
        setup ? ScheduleRequest(kActionSetupTransfer, request, setup) : LINEERR_OPERATIONUNAVAIL;
    if (result < 0) {
        FreeCallSlot(kSlotConsult);
        return RefuseCall(kSetupTransfer, u"ERROR occured", result);
    }
    return result;
}

// Completes in one of two ways: a transfer only schedules a command, while a conference first
// needs a call of its own in the Conf slot, which is released if scheduling fails.
LONG LineCompleteTransfer(DRV_REQUESTID request, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                          HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD mode) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineCompleteTransfer");
    if (const LONG refused = CheckBusyAndService()) return refused;
    if (!CanControlCalls(true))
        return RefuseCall(kCompleteTransfer, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    ATSPCallData* call = CallFromHandle(hdCall);
    ATSPCallData* consult = CallFromHandle(hdConsultCall);
    if (!call || !consult)
        return RefuseCall(kCompleteTransfer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    // RefuseCall adds the outer parentheses, so this reason is logged as "(regular)
    // (INVALCALLSTATE)", which tells it from the "(consult)" refusal below.
    if (!IsHeldState(call->state))
        return RefuseCall(kCompleteTransfer, u"regular) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    if (!is_consultation_state(consult->state))
        return RefuseCall(kCompleteTransfer, u"consult) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // Either call may be in Active. After LineMakeCall the held call is in Consult and the new one
    // in Active, so testing one order only would refuse a valid pair.
    const bool pair = (call == line.active && consult == line.consult) ||
                      (call == line.consult && consult == line.active);
    if (!pair) return RefuseCall(kCompleteTransfer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (mode == LINETRANSFERMODE_TRANSFER) {
        const PbxDefinition pbx = LoadLocationPbx();
        const WCHAR* complete =
            PlainOrExternal(pbx, consult, kPbxCompleteTrans, kPbxCompleteTransEx);
        if (!complete)
            return RefuseCall(kCompleteTransfer, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
        // Can return the result directly, since no call was taken on this path.
        return ScheduleRequest(kActionCompleteTransfer, request, complete);
    }
    if (mode != LINETRANSFERMODE_CONFERENCE)
        return RefuseCall(kCompleteTransfer, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    // Must precede TakeNewCall, which would otherwise be asked to fill a Conf slot already in use.
    if (line.conf) return RefuseCall(kCompleteTransfer, u"CONFERENCEFULL", LINEERR_CONFERENCEFULL);
    ATSPCallData* conf = TakeNewCall(kSlotConf, htConfCall, lphdConfCall, LINECALLORIGIN_CONFERENCE,
                                     LINECALLREASON_DIRECT);
    if (!conf) return RefuseCall(kCompleteTransfer, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    const PbxDefinition pbx = LoadLocationPbx();
    const WCHAR* complete = PlainOrExternal(pbx, consult, kPbxCompleteConf, kPbxCompleteConfEx);
    const LONG result = complete ? ScheduleRequest(kActionCompleteConference, request, complete)
                                 : LINEERR_OPERATIONUNAVAIL;
    if (result < 0) {
        // Releases the conference call taken above, so that a failed request leaves the Conf slot
        // empty for another try.
        FreeCallSlot(kSlotConf);
        return RefuseCall(kCompleteTransfer, u"Disabled", result);
    }
    return result;
}

// Needs no consultation call: the destination is queued as the command's argument. For "200" and a
// PBX whose blind transfer is "!", the action gets "!" and "200".
LONG LineBlindTransfer(DRV_REQUESTID request, HDRVCALL hdCall, const WCHAR* destination) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineBlindTransfer");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call || call != line.active)
        return RefuseCall(kBlindTransfer, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (!CanControlCalls(true))
        return RefuseCall(kBlindTransfer, u"OPERATIONUNAVAIL - no pbx", LINEERR_OPERATIONUNAVAIL);
    if (CountCalls(0) != 1)
        return RefuseCall(kBlindTransfer, u"OPERATIONUNAVAIL - too many calls",
                          LINEERR_OPERATIONUNAVAIL);
    if (call->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kBlindTransfer, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // Checked before the destination is stored as the active address, so a refused number does not
    // replace the old one.
    if (const LONG refused = CheckDialString(kBlindTransfer, destination)) return refused;
    SetActiveAddress(destination);
    const PbxDefinition pbx = LoadLocationPbx();
    // The external command is used only if the call is external and the PBX has one. An external
    // call without it falls back to the plain command.
    const bool external = IsExternalCall(0, call) && UsableSlot(pbx, kPbxBlindTransferEx);
    const WCHAR* blind = UsableSlot(pbx, external ? kPbxBlindTransferEx : kPbxBlindTransfer);
    if (!blind) return RefuseCall(kBlindTransfer, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    // Follows the same choice as the transfer command, so that the two match. It is read without
    // UsableSlot, and a missing cancel command does not refuse the transfer.
    const WCHAR* cancel = pbx.slots[external ? kPbxCancelTransEx : kPbxCancelTrans];
    return ScheduleRequest(kActionBlindTransfer, request, blind, destination, cancel);
}

}  // namespace mv::tsp
