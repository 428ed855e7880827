// The delayed actions of forwarding: cancelling it (and forwarding anew
// afterwards), forwarding or do not disturb, and the consultation
// forwarding that keeps a call.
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/forward_data.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr DWORD kTicksBeforeNewForwarding = 1;

// A forwarding command ending with "^V" waits for the voice of the
// forwarding target: a consultation forwarding.
bool is_consult_forwarding(const WCHAR* command) {
    const std::size_t n = StrLen(command);
    return n >= 2 && command[n - 2] == u'^' && command[n - 1] == u'V';
}

}  // namespace

void ForwardCancelAction() {
    CompleteRequest(0);
    if (!RunQueuedCommand()) {
        LogLine(u"!TSPI_lineForward: ERROR");
        return FinishAction();
    }
    LogLine(u" TSPI_lineForward: Cancel Done !");
    if (TakeNextPbxCommand()) {
        const bool consult = is_consult_forwarding(TheDelayedActions().queued.command);
        LogLine(consult ? u" TSPI_lineForward: Now do consult forwarding !"
                        : u" TSPI_lineForward: Now do forwarding !");
        FinishAction(consult ? kActionConsultForwardAfterCancel : kActionForwardAfterCancel);
        ScheduleDelayedAction(kTicksBeforeNewForwarding);
        return;
    }
    SetForwardData(false, nullptr);
    ReportForwardNotice();
    FinishAction();
}

void ForwardAction(bool completes_first) {
    if (completes_first) CompleteRequest(0);
    if (!RunQueuedCommand()) {
        LogLine(u"!TSPI_lineForward: ERROR");
        return FinishAction();
    }
    LogLine(u" TSPI_lineForward: Done !");
    ResetToIdle();
    SetForwardData(true, TheDelayedActions().queued.argument);
    ReportForwardNotice();
    FinishAction();
}

void ConsultForwardAction(bool completes_first) {
    if (completes_first) CompleteRequest(0);
    if (!RunQueuedCommand()) {
        FreeCallSlot(kSlotActive);
        LogLine(u"!TSPI_lineForward: ERROR");
        return FinishAction();
    }
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    SetForwardData(true, TheDelayedActions().queued.argument);
    ReportForwardNotice();
    FinishAction(kPhaseTalking);
}

}  // namespace mv::tsp
