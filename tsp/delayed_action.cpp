#include "tsp/delayed_action.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

DelayedActionState g_state;

}  // namespace

DelayedActionState& TheDelayedActions() {
    return g_state;
}

LONG PendingAction() {
    return g_state.pending;
}

bool SetPendingAction(LONG code) {
    if (code != kNoPendingAction &&
        (g_state.pending == kActionDropping || g_state.pending == kActionCancelConference)) {
        LogLine(u"!*** Ignoring state change - dropping call ! ***");
        return false;
    }
    g_state.pending = code;
    return true;
}

void ScheduleDelayedAction(DWORD ticks) {
    if (ticks == 0 && TheHiddenLink().SignalDelayedAction()) return;
    g_state.action_countdown = ticks ? ticks : 1;
}

void CancelDelayedAction() {
    g_state.pending = kNoPendingAction;
    if (g_state.action_countdown) {
        LogLine(u" *** Canceling a delayed action ! ***");
        g_state.action_countdown = 0;
    }
}

void ResetToIdle() {
    ATSPLineData& line = TheLineData();
    g_state.answer_guard_time = 0;
    g_state.ringback_counter = 0;
    g_state.dial_countdown = 0;
    if (line.active && line.active->state != 0 && line.active->state != LINECALLSTATE_IDLE)
        SetActiveState(LINECALLSTATE_IDLE, 0);
    line.digit_monitor_modes = 0;
    if (line.gather_state) {
        line.gather_state = 0;
        SendLineEvent(line.active ? line.active->htCall : 0, LINE_GATHERDIGITS,
                      LINEGATHERTERM_CANCEL, line.gather_end_to_end_id);
    }
    g_state.hangup_countdown = 0;
    g_state.pending = kNoPendingAction;
}

}  // namespace mv::tsp
