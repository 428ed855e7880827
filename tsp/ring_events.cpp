// The device event handler's rows of incoming calls: the ring and the call
// waiting.
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/event_rows.h"
#include "tsp/pbx_definition.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// The ring media table, by the low 16 bits of the RING parameter; an index
// past it is taken as 0.
constexpr DWORD kRingMedia[] = {
    LINEMEDIAMODE_UNKNOWN,        LINEMEDIAMODE_INTERACTIVEVOICE,
    LINEMEDIAMODE_AUTOMATEDVOICE, LINEMEDIAMODE_DATAMODEM,
    LINEMEDIAMODE_G3FAX,          LINEMEDIAMODE_G3FAX,
};
constexpr DWORD kRingMediaCount = sizeof kRingMedia / sizeof kRingMedia[0];

// The unknown bit marks the media as a guess; RingEvent tests it before it changes the media of an
// existing call.
DWORD unknown_media() {
    return TheLineData().default_media_modes | LINEMEDIAMODE_UNKNOWN;
}

bool report_unknown_caller_id() {
    return ReadHiddenSetting(hidden_value::kReportUnknownCallerId) != 0;
}

}  // namespace

// Runs for each ring of a call: it settles pattern and media, then creates the call or refines its
// media, offers it once and reports the ring. Rings after the first normally reach only the
// countdown and the ring report.
void RingEvent(DWORD parameter) {
    ATSPLineData& line = TheLineData();
    DelayedActionState& s = TheDelayedActions();
    DWORD mode = 1;
    DWORD media = unknown_media();
    if (parameter > 0) {
        // A distinctive ring the device recognised: its pattern and media.
        mode = (parameter >> 16) + 1;
        // A parameter of 0x00020003 gives mode 3 and index 3, the data modem.
        const DWORD index = parameter & 0xFFFF;
        media = kRingMedia[index < kRingMediaCount ? index : 0];
        // Index 0 and anything from 6 up end here and get the line's default media as well.
        if (media == 0 || media == LINEMEDIAMODE_UNKNOWN) media = unknown_media();
    } else if (QueryStatus(client_command::kDistinctiveRingCount, 0) > 1) {
        // With patterns, a plain ring is one the device did not recognise.
        LogLine(u" RING: **** Ingnoring cause there are patterns ! ***");
        return;
    }
    LogLineF(u" RING: mode=%.08lx media=%.08lx", mode, media);
    // With an action pending or a call connected the ring is logged but changes neither countdown
    // nor call.
    if (PendingAction() != kNoPendingAction) return;
    if (line.active && line.active->state == LINECALLSTATE_CONNECTED) return;
    s.hangup_countdown = ReadHiddenSetting(hidden_value::kIncomingRingsTimeout);
    if (!line.active) {
        s.ring_counter = 0;
        // The result is not tested, so the steps below check line.active again.
        if (line.line_event_proc)
            NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, media, true);
    } else if (!(media & LINEMEDIAMODE_UNKNOWN) && media != line.active->media_mode) {
        // Reached only with a definite media that differs from the call's; a guess never replaces
        // what the call already has.
        line.active->media_mode = media;
        LogLineF(u" RING: changed MediaMode to %.08lx", media);
        ReportCallInfo(line.active, LINECALLINFOSTATE_MEDIAMODE);
    }
    if (line.active && !IsOffered(line.active)) {
        s.ring_counter = 0;
        // The IsOffered test keeps later rings from offering the same call again.
        SetActiveState(LINECALLSTATE_OFFERING, 0);
        if (report_unknown_caller_id())
            EmptyCallerId(line.active, LINECALLPARTYID_UNKNOWN, LINECALLINFOSTATE_CALLERID);
    }
    if (line.active && line.line_event_proc && (line.line_dev_state_mask & LINEDEVSTATE_RINGING)) {
        // The counter is sent before it is raised, so the first ring reported for a call carries
        // 0.
        SendLineEvent(0, LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, mode, s.ring_counter);
        ++s.ring_counter;
    }
}

// Needs a connected active call; the waiting call takes the line's consult place, so there is room
// for one.
void CallWaitingEvent() {
    ATSPLineData& line = TheLineData();
    if (!line.active || line.active->state != LINECALLSTATE_CONNECTED) return;
    const DWORD timeout = ReadHiddenSetting(hidden_value::kCallWaitingTimeout);
    if (line.consult) {
        // The waiting call knocks again.
        if (line.consult->countdown) line.consult->countdown = timeout;
        return;
    }
    if (!line.line_event_proc ||
        !NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, unknown_media(), false))
        return;
    const PbxDefinition pbx = CurrentPbxDefinition();
    const WCHAR* pickup = pbx.slots[kPbxPickupWaiting];
    DWORD state = LINECALLSTATE_ONHOLD;
    // Identical pickup and swap commands put the waiting call on hold, different ones offer it. An
    // empty pickup counts as different even when swap is empty too, where the comparison alone
    // would find them equal.
    if (pickup[0] == 0 || StrCompareNoCase(pickup, pbx.slots[kPbxSwapWaiting]) != 0) {
        LogLine(u" *** Commands for Call-Waiting pickup & swap are different ! ***");
        state = LINECALLSTATE_OFFERING;
    } else {
        LogLine(u" *** Commands for Call-Waiting pickup & swap are identical ! ***");
    }
    ATSPCallData* call = line.consult;
    if (!call) return;
    // State and countdown are stored before the report, so that code reading the call from then on
    // finds the new values.
    call->state = state;
    call->state_mode = 0;
    call->countdown = timeout;
    ReportCallState(1, call->htCall, state, 0, call->media_mode);
    if (report_unknown_caller_id())
        EmptyCallerId(call, LINECALLPARTYID_UNKNOWN, LINECALLINFOSTATE_CALLERID);
}

}  // namespace mv::tsp
