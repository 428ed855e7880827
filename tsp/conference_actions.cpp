// The delayed actions of the conferences: setting one up, completing it,
// adding and removing members, and cancelling it.
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// With fewer calls than this a cancelled conference leaves one call talking.
constexpr DWORD kCallsOfLargeConference = 4;

// Gives the lowest filled index, or -1 when every other slot is empty; RemoveFromConferenceAction
// chooses its path by this.
int first_other_call(const ATSPLineData& line) {
    for (int i = 0; i < kOtherSlotCount; ++i)
        if (line.other[i]) return i;
    return -1;
}

}  // namespace

// Both calls become CONFERENCED before the conference call itself is CONNECTED. When the command
// fails only the conference slot is freed, and the active and consult calls keep their slots.
void CompleteConferenceAction() {
    if (!RunQueuedCommand()) {
        FreeCallSlot(kSlotConf);
        LogLine(u"!TSPI_lineCompleteTransfer: Exiting line (ERROR occured)");
        return FailAction();
    }
    SetActiveState(LINECALLSTATE_CONFERENCED, 0);
    SetConsultState(LINECALLSTATE_CONFERENCED, 0);
    CompleteRequest(0);
    LogLine(u" todo: switchBetweenConsultAndRegular removed after 1.07.98");
    SetConfState(LINECALLSTATE_CONNECTED, 0);
    FinishAction();
}

void SetupConferenceAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) {
        // Setting up needs a conference call and a consult call, so a failure gives back both
        // slots.
        FreeCallSlot(kSlotConf);
        FreeCallSlot(kSlotConsult);
        LogLine(u"!TSPI_lineSetupConference: Exiting line (ERROR occured)");
        return FailAction();
    }
    SetActiveState(LINECALLSTATE_CONFERENCED, 0);
    // The swap has to stand between the two active states: CONFERENCED goes to the call that was
    // talking, DIALTONE to the one that was in the consult slot.
    SwapActiveConsult();
    CompleteRequest(0);
    SetActiveState(LINECALLSTATE_DIALTONE, line.dial_tone_mode);
    SetConfState(LINECALLSTATE_ONHOLDPENDCONF, 0);
    LogLine(u" === Reported States: Active=DIALTONE Conf=ONHOLDPENDCONF !");
    StartDialPhase();
    FinishAction(kPhaseDialing);
}

void PrepareAddToConferenceAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) {
        FreeCallSlot(kSlotConsult);
        LogLine(u"!TSPI_linePrepareAddToConference: Exiting line (ERROR occured)");
        return FailAction();
    }
    CompleteRequest(0);
    SetConfState(LINECALLSTATE_ONHOLDPENDCONF, 0);
    // Comes before the dial tone is set, so that DIALTONE does not go to the call that was
    // talking.
    PushActiveToConference();
    SetActiveState(LINECALLSTATE_DIALTONE, line.dial_tone_mode);
    StartDialPhase();
    FinishAction(kPhaseDialing);
}

void AddToConferenceAction() {
    if (!RunQueuedCommand()) return FailAction();
    CompleteRequest(0);
    SetConsultState(LINECALLSTATE_CONFERENCED, 0);
    SetConfState(LINECALLSTATE_CONNECTED, 0);
    // Done last, while the states above still reach the calls in their old slots.
    PopConferenceMember();
    LogLine(u" === Reported States: Consult=CONFERENCED Conf=CONNECTED !");
    FinishAction();
}

void RemoveFromConferenceAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) return FailAction();
    LogLine(u" === Remove from CONF, before... ===");
    LogCallSlots();
    const int other = first_other_call(line);
    if (other >= 0) {
        // The removed call leaves its place to a member and ends from there.
        if (ATSPCallData* removed = line.active) {
            // The state is written directly and reported through the call's own handle, because
            // after the swap the call is no longer in the active slot, where SetActiveState would
            // look.
            removed->state = LINECALLSTATE_IDLE;
            removed->state_mode = 0;
            SwapActiveOther(other);
            ReportCallState(1, removed->htCall, LINECALLSTATE_IDLE, 0, removed->media_mode);
        }
    } else {
        // No further member is left, so the conference ends: the consult call talks on alone, and
        // the swap below brings it into the active slot.
        SetConsultState(LINECALLSTATE_CONNECTED, 0);
        SetConfState(LINECALLSTATE_IDLE, 0);
        SetActiveState(LINECALLSTATE_IDLE, 0);
    }
    CompleteRequest(0);
    SwapActiveConsult();
    LogLine(u" === Remove from CONF, done... ===");
    LogCallSlots();
    FinishAction();
}

void CancelConferenceAction() {
    const LockedActionScope cancelling;
    if (!RunQueuedCommand()) return FailAction();
    LogCallSlots();
    // A count of 3 ends the conference call and leaves the consult call CONNECTED; a count of 4
    // keeps the conference and ends only the active call.
    if (CountCalls(0) < kCallsOfLargeConference) {
        SetConfState(LINECALLSTATE_IDLE, 0);
        CompleteRequest(0);
        SwapIfActiveIdle();
        SetActiveState(LINECALLSTATE_IDLE, 0);
        SetConsultState(LINECALLSTATE_CONNECTED, 0);
    } else {
        SetConfState(LINECALLSTATE_CONNECTED, 0);
        CompleteRequest(0);
        SwapIfActiveIdle();
        SetActiveState(LINECALLSTATE_IDLE, 0);
    }
    // The active call has just been set IDLE, so the condition is tested again; the earlier test
    // ran before that change.
    SwapIfActiveIdle();
    FinishAction();
}

}  // namespace mv::tsp
