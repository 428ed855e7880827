// Conferences: setting one up, preparing and adding a member, and removing
// one.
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

constexpr const WCHAR* kSetupConference = u"TSPI_lineSetupConference";
constexpr const WCHAR* kPrepareAdd = u"TSPI_linePrepareAddToConference";
constexpr const WCHAR* kAddTo = u"TSPI_lineAddToConference";
constexpr const WCHAR* kRemoveFrom = u"TSPI_lineRemoveFromConference";
// Flags outside these bits are refused: 0x6 passes, while 0x11 is left whole by the inverted mask
// and fails.
constexpr DWORD kAllowedParamFlags = 0xE;

// The call parameters of a conference's new call: 0 or the refusal.
LONG check_params(const WCHAR* entry, const LINECALLPARAMS* params) {
    if (!params) return 0;
    // The test is by magnitude, so a mode left at zero passes along with voice.
    if (params->dwBearerMode > LINEBEARERMODE_VOICE)
        return RefuseCall(entry, u"INVALBEARERMODE", LINEERR_INVALBEARERMODE);
    if (params->dwCallParamFlags & ~kAllowedParamFlags)
        return RefuseCall(entry, u"INVALCALLPARAMS", LINEERR_INVALCALLPARAMS);
    return 0;
}

bool conference_full(const PbxDefinition& pbx) {
    // With max_in_conf at 4, two conferenced calls pass (3 is below 4) and three are refused.
    return CountConferenced() + 1 >= static_cast<DWORD>(pbx.max_in_conf);
}

}  // namespace

// Starts a conference from the connected active call. It needs two new calls at once, a
// consultation call for the next member and the conference call itself, and both are in their
// slots before the delayed action is queued. The refusals ahead of the first TakeNewCall have
// nothing to undo; a scheduling failure after it must free both slots.
LONG LineSetupConference(DRV_REQUESTID request, HDRVCALL hdCall, HTAPICALL htConfCall,
                         LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                         LPHDRVCALL lphdConsultCall, DWORD parties, const LINECALLPARAMS* params) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineSetupConference");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    // A valid handle is not enough: only the call in the active slot can begin a conference.
    if (!call || call != line.active)
        return RefuseCall(kSetupConference, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (!CanControlCalls(true))
        return RefuseCall(kSetupConference, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (call->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kSetupConference, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    if (CountCalls(0) != 1)
        return RefuseCall(kSetupConference, u"OPERATIONUNAVAIL - too many calls",
                          LINEERR_OPERATIONUNAVAIL);
    const PbxDefinition pbx = LoadLocationPbx();
    // An existing conference gets the same refusal as too many parties. A count equal to
    // max_in_conf is still accepted.
    if (line.conf || parties > static_cast<DWORD>(pbx.max_in_conf))
        return RefuseCall(kSetupConference, u"CONFERENCEFULL", LINEERR_CONFERENCEFULL);
    if (const LONG refused = check_params(kSetupConference, params)) return refused;
    if (CountCalls(0) + 2 > static_cast<DWORD>(kCallCount))
        return RefuseCall(kSetupConference, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    ATSPCallData* consult = TakeNewCall(kSlotConsult, htConsultCall, lphdConsultCall,
                                        LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
    ApplyCallParams(consult, params);
    TakeNewCall(kSlotConf, htConfCall, lphdConfCall, LINECALLORIGIN_CONFERENCE,
                LINECALLREASON_DIRECT);
    const WCHAR* setup = UsableSlot(pbx, kPbxSetupConf);
    // A missing command gives a negative result without reaching the scheduler, so the one branch
    // below cleans up after both kinds of failure.
    const LONG result =
        setup ? ScheduleRequest(kActionSetupConference, request, setup) : LINEERR_OPERATIONUNAVAIL;
    if (result < 0) {
        FreeCallSlot(kSlotConf);
        FreeCallSlot(kSlotConsult);
        return RefuseCall(kSetupConference, u"ERROR occured", result);
    }
    return result;
}

// Makes ready for one more member of a connected conference. Only a consultation call is taken, as
// the conference call already exists, and that slot is emptied again if scheduling fails.
LONG LinePrepareAddToConference(DRV_REQUESTID request, HDRVCALL hdConfCall, HTAPICALL htConsultCall,
                                LPHDRVCALL lphdConsultCall, const LINECALLPARAMS* params) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_linePrepareAddToConference");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* conf = CallFromHandle(hdConfCall);
    if (!conf || conf != line.conf)
        return RefuseCall(kPrepareAdd, u"INVALCONFCALLHANDLE", LINEERR_INVALCONFCALLHANDLE);
    if (!CanControlCalls(true))
        return RefuseCall(kPrepareAdd, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (conf->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kPrepareAdd, u"Conf) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    const PbxDefinition pbx = LoadLocationPbx();
    if (conference_full(pbx))
        return RefuseCall(kPrepareAdd, u"CONFERENCEFULL", LINEERR_CONFERENCEFULL);
    if (const LONG refused = check_params(kPrepareAdd, params)) return refused;
    // Must come before TakeNewCall, which would overwrite the pointer of a call already in this
    // slot.
    if (line.consult) return RefuseCall(kPrepareAdd, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    ATSPCallData* consult = TakeNewCall(kSlotConsult, htConsultCall, lphdConsultCall,
                                        LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
    if (!consult) return RefuseCall(kPrepareAdd, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    ApplyCallParams(consult, params);
    const WCHAR* prepare = UsableSlot(pbx, kPbxPrepareAddToConf);
    const LONG result = prepare ? ScheduleRequest(kActionPrepareAddToConference, request, prepare)
                                : LINEERR_OPERATIONUNAVAIL;
    if (result < 0) {
        FreeCallSlot(kSlotConsult);
        return RefuseCall(kPrepareAdd, u"OPERATIONUNAVAIL", result);
    }
    return result;
}

// Joins a call that already exists, so nothing is allocated and a scheduling failure frees
// nothing. The new member must be in the consultation slot before the command is chosen and
// queued.
LONG LineAddToConference(DRV_REQUESTID request, HDRVCALL hdConfCall, HDRVCALL hdConsultCall) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineAddToConference");
    if (const LONG refused = CheckBusyAndService()) return refused;
    if (!CanControlCalls(true))
        return RefuseCall(kAddTo, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    ATSPCallData* conf = CallFromHandle(hdConfCall);
    ATSPCallData* consult = CallFromHandle(hdConsultCall);
    if (!conf || !consult) return RefuseCall(kAddTo, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    const PbxDefinition pbx = LoadLocationPbx();
    if (conference_full(pbx)) return RefuseCall(kAddTo, u"CONFERENCEFULL", LINEERR_CONFERENCEFULL);
    if (conf->state != LINECALLSTATE_ONHOLDPENDCONF && conf->state != LINECALLSTATE_ONHOLD)
        return RefuseCall(kAddTo, u"Conf) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // The member need not have answered: a call still proceeding or ringing may be added.
    const DWORD s = consult->state;
    if (s != LINECALLSTATE_PROCEEDING && s != LINECALLSTATE_RINGBACK &&
        s != LINECALLSTATE_CONNECTED && s != LINECALLSTATE_ONHOLD)
        return RefuseCall(kAddTo, u"Consult) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    // Slot membership is tested after the states, so a call from another slot in a wrong state is
    // refused for its state.
    if (conf != line.conf || (consult != line.active && consult != line.consult))
        return RefuseCall(kAddTo, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    // Tested for external members too, so they need the plain command as well as the external one.
    if (!UsableSlot(pbx, kPbxAddToConf))
        return RefuseCall(kAddTo, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    MoveOtherToConsult(consult);
    // Read after the move above, which may change the slots, and kept so that a failure reverses
    // this exchange only if it was made.
    const bool exchanged = consult == line.active;
    if (exchanged) SwapActiveConsult();
    // The consultation slot holds the new member only after the exchange. An external member
    // without a usable external command gets null here and ends in LINEERR_OPERATIONUNAVAIL; there
    // is no fallback as in PlainOrExternal.
    const WCHAR* add = IsExternalCall(0, line.consult) ? UsableSlot(pbx, kPbxAddToConfEx)
                                                       : UsableSlot(pbx, kPbxAddToConf);
    const LONG result =
        add ? ScheduleRequest(kActionAddToConference, request, add) : LINEERR_OPERATIONUNAVAIL;
    if (result < 0) {
        if (exchanged) SwapActiveConsult();
        return RefuseCall(kAddTo, u"OPERATIONUNAVAIL", result);
    }
    return result;
}

// Uses the slots the other way round from adding: the member to remove must be in the active slot
// when the command is queued.
LONG LineRemoveFromConference(DRV_REQUESTID request, HDRVCALL hdCall) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineRemoveFromConference");
    if (const LONG refused = CheckBusyAndService()) return refused;
    ATSPCallData* call = CallFromHandle(hdCall);
    // Comes before the slot test, which accepts only the active and consultation slots, so that
    // test sees the slots as the move left them.
    if (call) MoveOtherToConsult(call);
    if (!call || (call != line.active && call != line.consult))
        return RefuseCall(kRemoveFrom, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    const PbxDefinition pbx = LoadLocationPbx();
    const WCHAR* remove = UsableSlot(pbx, kPbxRemoveFromConf);
    if (!remove) return RefuseCall(kRemoveFrom, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (call->state != LINECALLSTATE_CONFERENCED)
        return RefuseCall(
            kRemoveFrom,
            call == line.active ? u"Regular) (INVALCALLSTATE" : u"Consult) (INVALCALLSTATE",
            LINEERR_INVALCALLSTATE);
    const bool exchanged = call == line.consult;
    if (exchanged) SwapActiveConsult();
    const LONG result = ScheduleRequest(kActionRemoveFromConference, request, remove);
    // Only a failed request puts the slots back; on success the exchange stands for the delayed
    // action.
    if (result < 0 && exchanged) SwapActiveConsult();
    return result;
}

}  // namespace mv::tsp
