// The one-second tick of the delayed-action thread and its countdowns.
#include "common/device_command_codes.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/call_settings.h"
#include "tsp/delayed_action.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/dialing_done_event.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/switching.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;

// A countdown runs out when it goes from 1 to 0; one at 0 stays there.
bool runs_out(DWORD& countdown) {
    return countdown != 0 && --countdown == 0;
}

DWORD active_state() {
    const ATSPCallData* call = TheLineData().active;
    return call ? call->state : 0;
}

void dial_countdown(DelayedActionState& s) {
    if (!runs_out(s.dial_countdown)) return;
    const DWORD state = active_state();
    if (state == LINECALLSTATE_DIALTONE) {
        // Nothing dialed yet: the user keeps the dial tone.
        s.dial_countdown = TheLineData().manual_dialing_timeout;
    } else if (state == LINECALLSTATE_DIALING) {
        // The user stopped dialing by hand: call progress follows.
        SetPendingAction(kPhaseAnalysing);
        s.ringback_counter = 0;
        SetSwitching(DialingSwitching(), 0);
        SetDetectMode(0);
        SendDeviceCommand(dc::kDial, dc::kDialDetectAfterDialing, 0);
    }
}

void hang_up_countdown(DelayedActionState& s) {
    if (!runs_out(s.hangup_countdown) || !TheLineData().active) return;
    if (HangUpLine(false) == 0) ResetToIdle();
}

void gather_countdown(DelayedActionState& s) {
    if (!runs_out(s.gather_countdown)) return;
    const ATSPLineData& line = TheLineData();
    if (!line.line_event_proc) return;
    EndGather(line.gather_collected ? LINEGATHERTERM_INTERTIMEOUT : LINEGATHERTERM_FIRSTTIMEOUT);
}

}  // namespace

void OneSecondTick(DWORD) {
    const ProviderGuard guard;
    DelayedActionState& s = TheDelayedActions();
    dial_countdown(s);
    if (TheLineData().pbx_state == kPbxIdle) {
        CallTick();
        hang_up_countdown(s);
    }
    gather_countdown(s);
    if (runs_out(s.action_countdown)) TSPI_DelayedActionEvent();
    if (TakeDialingDoneSignal())
        if (const HANDLE done = DialingDoneEvent()) SetEvent(done);
}

}  // namespace mv::tsp
