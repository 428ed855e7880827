/*
 * Chooses the PBX command that swaps, unholds or cancels calls and starts it as an action for the
 * request. Each maneuver first loads the PBX definition of the current location, picks a command
 * by the held state and by whether the call is external or answered, and refuses or falls back
 * when none is usable. Dropping calls into UnholdCalls and CancelConf, and these can go back to
 * FullDrop when the PBX offers no way to end one call alone.
 */
#include "tsp/call_maneuvers.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/async_success.h"
#include "tsp/call_drop.h"
#include "tsp/call_reports.h"
#include "tsp/call_settings.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/phone_data.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

const WCHAR* slot_text(const PbxDefinition& pbx, int slot) {
    return pbx.slots[slot];
}

// The cancel of a transfer or a conference: the answered and external
// variants first, each only when usable, falling back to the plain ones.
const WCHAR* cancel_command(const PbxDefinition& pbx, const ATSPCallData* call, int plain,
                            int answered, int external, int answered_external) {
    const bool is_answered = IsAnswered(0, call);
    if (IsExternalCall(0, call)) {
        const WCHAR* ext = slot_text(pbx, is_answered ? answered_external : external);
        if (UsablePbxCommand(ext)) return ext;
    }
    if (is_answered && UsablePbxCommand(slot_text(pbx, answered))) return slot_text(pbx, answered);
    return slot_text(pbx, plain);
}

}  // namespace

bool UsablePbxCommand(const WCHAR* command) {
    // A command can be switched off with the word DISABLED in any case, which differs from leaving
    // it empty: UnholdCalls tells the two apart.
    return command && command[0] != 0 && StrCompareNoCase(command, u"DISABLED") != 0;
}

PbxDefinition LoadLocationPbx() {
    // The location has to be read first, since the definition returned next is the one for the
    // current location.
    PvGetLocationInfo(ThePhoneData().permanent_provider_id);
    return CurrentPbxDefinition();
}

LONG SwapCalls(ATSPCallData* call, DWORD held_state, DRV_REQUESTID request) {
    const PbxDefinition pbx = LoadLocationPbx();
    const WCHAR* command = nullptr;
    // Waiting calls have one swap command, while conference and transfer have a second one for
    // external calls. There is no fallback: an external call with an empty external command is
    // refused.
    switch (held_state) {
        case LINECALLSTATE_ONHOLD:
            LogLine(u" ATSPLineData::swapCalls - Doing SwapWaiting");
            command = slot_text(pbx, kPbxSwapWaiting);
            break;
        case LINECALLSTATE_ONHOLDPENDCONF:
            LogLine(u" ATSPLineData::swapCalls - Doing SwapConference");
            command = IsExternalCall(0, call) ? slot_text(pbx, kPbxSwapConfEx)
                                              : slot_text(pbx, kPbxSwapConf);
            break;
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
            LogLine(u" ATSPLineData::swapCalls - Doing SwapTransfer");
            command = IsExternalCall(0, call) ? slot_text(pbx, kPbxSwapTransEx)
                                              : slot_text(pbx, kPbxSwapTrans);
            break;
        default:
            LogLine(u"!ATSPLineData::swapCalls - Exiting line (Consult) (INVALCALLSTATE)");
            return LINEERR_INVALCALLSTATE;
    }
    if (!UsablePbxCommand(command)) {
        LogLine(u"!ATSPLineData::swapCalls - Exiting line (OPERATIONUNAVAIL)");
        return LINEERR_OPERATIONUNAVAIL;
    }
    return RunRequestNow(kActionSwap, request, command);
}

LONG UnholdCalls(ATSPCallData* call, DWORD held_state, DRV_REQUESTID request, bool dropping) {
    const PbxDefinition pbx = LoadLocationPbx();
    QueuePbxCommand(nullptr, nullptr);
    const WCHAR* command = nullptr;
    switch (held_state) {
        case LINECALLSTATE_ONHOLD:
            if (!dropping) {
                // Without a drop, a held waiting call can come back only by a swap, and only when
                // the setting allows it and the command is usable.
                if (ReadHiddenSetting(hidden_value::kSwapWaitingWithHold) &&
                    UsablePbxCommand(slot_text(pbx, kPbxSwapWaiting))) {
                    LogLine(u" ATSPLineData::unholdCalls -  maybe...");
                    return SwapCalls(call, LINECALLSTATE_ONHOLD, request);
                }
                LogLine(u"!ATSPLineData::unholdCalls - can not swap waiting (OPERATIONUNAVAIL)");
                return LINEERR_OPERATIONUNAVAIL;
            }
            // Only an empty DropWaiting means dropping both calls. DISABLED is not empty, so it
            // passes here and is refused with OPERATIONUNAVAIL below.
            if (slot_text(pbx, kPbxDropWaiting)[0] == 0) {
                LogLine(u" ATSPLineData::unholdCalls - Dropping both calls");
                return FullDrop(request, false);
            }
            LogLine(u" ATSPLineData::unholdCalls - Doing DropWaiting");
            command = slot_text(pbx, kPbxDropWaiting);
            break;
        case LINECALLSTATE_ONHOLDPENDCONF:
            return CancelConf(call, request, dropping);
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
            // This test decides the log line alone. The choice below is made either way, so an
            // answered or external variant works even when plain CancelTrans is empty.
            if (slot_text(pbx, kPbxCancelTrans)[0] != 0)
                LogLine(u" ATSPLineData::unholdCalls - Doing CancelTransfer");
            command = cancel_command(pbx, call, kPbxCancelTrans, kPbxCancelTransAd,
                                     kPbxCancelTransEx, kPbxCancelTransAdEx);
            break;
        default:
            LogLineF(u"!ATSPLineData::unholdCalls - (INVALCALLSTATE) ;S%.08lx", held_state);
            return LINEERR_INVALCALLSTATE;
    }
    if (!UsablePbxCommand(command)) {
        LogLine(u"!ATSPLineData::unholdCalls - Exiting line (OPERATIONUNAVAIL)");
        return LINEERR_OPERATIONUNAVAIL;
    }
    return RunRequestNow(kActionUnhold, request, command);
}

LONG CancelConf(ATSPCallData* call, DRV_REQUESTID request, bool dropping) {
    const PbxDefinition pbx = LoadLocationPbx();
    const WCHAR* command = nullptr;
    // Unlike the transfer, an empty plain command rules out the variants too: the command stays
    // null and the full drop follows.
    if (slot_text(pbx, kPbxCancelConf)[0] != 0) {
        LogLine(u" ATSPLineData::cancelConf - Doing CancelConference");
        command = cancel_command(pbx, call, kPbxCancelConf, kPbxCancelConfAd, kPbxCancelConfEx,
                                 kPbxCancelConfAdEx);
    }
    // A conference that cannot be cancelled is not refused but dropped whole, so the request still
    // ends in success.
    if (UsablePbxCommand(command)) return RunRequestNow(kActionCancelConference, request, command);
    // TAPI still holds the calls of a drop: they go IDLE and stay until it
    // closes them.
    LogLine(u"!Can not cancel conf. - fullDrop !");
    static_cast<void>(dropping);
    return FullDrop(request, false);
}

}  // namespace mv::tsp
