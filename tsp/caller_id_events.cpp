/*
 * Turns the parameter stream of a caller ID event into a number, a name and flags, and decides
 * which call of the line receives them. DecodeCallerId handles the message-waiting indicator
 * first, then chooses between the active and the consult slot. store writes the texts into the
 * chosen call, and for_active brings the active call to the offered state, making it when there is
 * none. The choice reads the answer guard, so it has to be made before the guard is cleared.
 */
#include "tsp/caller_id_events.h"

#include "common/device_event_codes.h"
#include "devapi/caller_id_walker.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_event_handler.h"
#include "tsp/event_rows.h"
#include "tsp/line_data.h"
#include "tsp/text_conversion.h"

namespace mv::tsp {
namespace {

struct CallerId {
    char number[CALLER_ID_NUMBER_SIZE] = {};
    char name[CALLER_ID_NAME_SIZE] = {};
    DWORD flags = 0;
};

CallerId read_caller_id(const CallerIdTexts& texts) {
    CallerId id;
    for (std::size_t i = 0; i < sizeof id.name; ++i) id.name[i] = texts.name[i];
    const char first = texts.number[0];
    if (first == 0) {
        id.flags = LINECALLPARTYID_UNAVAIL;
    } else if (first == 'O') {
        id.flags = LINECALLPARTYID_OUTOFAREA;
    } else if (first == 'P' || first == 'B') {
        id.flags = LINECALLPARTYID_BLOCKED;
    } else {
        id.flags = LINECALLPARTYID_ADDRESS;
        for (std::size_t i = 0; i < sizeof id.number; ++i) id.number[i] = texts.number[i];
    }
    // Clearing UNAVAIL matters only when the number was empty. "O" with the name "JOHN" keeps its
    // first flag and ends as OUTOFAREA | NAME.
    if (id.name[0]) id.flags = (id.flags & ~LINECALLPARTYID_UNAVAIL) | LINECALLPARTYID_NAME;
    return id;
}

void store(ATSPCallData* call, const CallerId& id) {
    // DecodeCallerId stores before for_active has made a missing call, so null is normal here;
    // for_active stores again once the call exists.
    if (!call) return;
    // A text that fails to convert becomes empty, so nothing from an earlier caller ID stays in
    // the call.
    if (!ToWide(call->caller_number, id.number, kPartyChars)) call->caller_number[0] = 0;
    if (!ToWide(call->caller_name, id.name, kPartyChars)) call->caller_name[0] = 0;
    call->caller_id_flags = id.flags;
}

// The caller ID of the call that rings, or of one still to come.
void for_active(const CallerId& id) {
    ATSPLineData& line = TheLineData();
    DelayedActionState& s = TheDelayedActions();
    if (!line.active) {
        if (!ReadHiddenSetting(hidden_value::kHandleBtCallerId)) return;
        s.hangup_countdown = ReadHiddenSetting(hidden_value::kIncomingRingsTimeout);
        s.ring_counter = 0;
        if (!NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT,
                     line.default_media_modes | LINEMEDIAMODE_UNKNOWN, true))
            return;
        store(line.active, id);
        if (!IsOffered(line.active)) {
            s.ring_counter = 0;
            SetActiveState(LINECALLSTATE_OFFERING, 0);
            ReportCallInfo(line.active, LINECALLINFOSTATE_CALLERID);
        }
        return;
    }
    const DWORD state = line.active->state;
    // A CONNECTED call keeps its state and only hears the notice below.
    if (state != LINECALLSTATE_CONNECTED && !IsOffered(line.active)) {
        s.hangup_countdown = 0;
        SetActiveState(LINECALLSTATE_OFFERING, 0);
    }
    ReportCallInfo(line.active, LINECALLINFOSTATE_CALLERID);
}

}  // namespace

void DecodeCallerId(DWORD value, const BYTE* data, DWORD length) {
    ATSPLineData& line = TheLineData();
    const CallerIdTexts texts = translate_caller_id(data, data ? length : 0);
    const CallerId id = read_caller_id(texts);
    if (texts.message_waiting[0]) {
        const bool on = texts.message_waiting[1] == 'N';  // "ON" or "OFF"
        line.message_waiting = on ? 1 : 0;
        ReportLineDevState(on ? LINEDEVSTATE_MSGWAITON : LINEDEVSTATE_MSGWAITOFF);
        if (!texts.number[0] && !texts.name[0]) return;
    }
    const bool to_active =
        !line.active || line.active->state != LINECALLSTATE_CONNECTED || AnswerGuardRuns();
    // This must run before the store below, because the handler is what fills the consult slot.
    if (!to_active) DeviceEventHandler(value, device_event::kCallWaiting, 0, nullptr, 0);
    ClearAnswerGuard();
    if (to_active) {
        store(line.active, id);
        for_active(id);
        return;
    }
    store(line.consult, id);
    ReportCallInfo(line.consult, LINECALLINFOSTATE_CALLERID);
}

}  // namespace mv::tsp
