// The delayed actions of the transfers: setting one up, completing it, and
// the blind transfer.
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr const WCHAR* kHangUpCommand = u"^H";

bool in_named_slot(const ATSPLineData& line, const ATSPCallData* call) {
    return call == line.active || call == line.consult || call == line.conf;
}

// A blind transfer that ends by hanging up keeps the hang-up for after its
// request was completed, when "TAPI: Send LINE_REPLY before CALLSTATE_IDLE"
// is on.
bool cut_final_hang_up(WCHAR* command) {
    const std::size_t n = StrLen(command);
    if (n <= 2 || command[n - 2] != u'^' || command[n - 1] != u'H') return false;
    if (ReadHiddenSetting(hidden_value::kReplyBeforeIdle) == 0) return false;
    command[n - 2] = 0;
    return true;
}

}  // namespace

void SetupTransferAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) {
        FreeCallSlot(kSlotConsult);
        LogLine(u"!TSPI_lineSetupTransfer: Exiting line (ERROR occured)");
        return FailAction();
    }
    SetActiveState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    SwapActiveConsult();
    CompleteRequest(0);
    SetActiveState(LINECALLSTATE_DIALTONE, line.dial_tone_mode);
    StartDialPhase();
    FinishAction(kPhaseDialing);
}

void CompleteTransferAction() {
    ATSPLineData& line = TheLineData();
    if (!RunQueuedCommand()) return FailAction();
    CompleteRequest(0);
    if (line.active && line.active->state != 0 && line.active->state != LINECALLSTATE_IDLE)
        ResetToIdle();
    if (line.consult && line.consult->state != LINECALLSTATE_IDLE)
        SetConsultState(LINECALLSTATE_IDLE, 0);
    for (int i = 0; i < kCallCount; ++i) {
        ATSPCallData& call = line.calls[i];
        if (!line.call_in_use[i] || in_named_slot(line, &call) || call.state == LINECALLSTATE_IDLE)
            continue;
        call.state = LINECALLSTATE_IDLE;
        call.state_mode = 0;
        ReportCallState(1, call.htCall, LINECALLSTATE_IDLE, 0, call.media_mode);
    }
    FinishAction();
}

void BlindTransferAction() {
    QueuedPbxCommand& q = TheDelayedActions().queued;
    const bool hang_up_after = cut_final_hang_up(q.command);
    if (!RunQueuedCommand()) {
        // The cancel that the request queued; nothing when a stop of the
        // dialing emptied it.
        if (TakeNextPbxCommand()) {
            LogLine(u"!BlindTransfer failed, canceling...");
            RunQueuedCommand();
        }
        LogLine(u"!TSPI_lineBlindTransfer: Exiting line (OPERATIONFAILED)");
        return FailAction();
    }
    CompleteRequest(0);
    if (hang_up_after) ExecutePbxCommand(kHangUpCommand, nullptr, 0);
    LogLine(u" TSPI_lineBlindTransfer: Done !");
    ResetToIdle();
    FinishAction();
}

}  // namespace mv::tsp
