/*
 * Stops a running dialing, hangs up and opens or closes the device by commands over the hidden
 * link. HangUpLine runs StopDialing first, so a generation, a dial string or an event wait is
 * ended before the hang-up goes out. HangUpLine and DeviceOpenClose both test the link before they
 * send and answer LINEERR_NODRIVER when it stays down.
 */
#include "tsp/device_session.h"

#include <atomic>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_request.h"
#include "tsp/dialing_done_event.h"
#include "tsp/event_wait.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/tone_lists.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;
namespace cc = client_command;

// Set while one HangUpLine runs; the exchange tests and sets it in one step, so of two entries
// just one goes on.
std::atomic<bool> g_hanging_up{false};

}  // namespace

LONG StopDialing() {
    ATSPLineData& line = TheLineData();
    LogLine(u" *** Stop dialing... ***");
    if (EndGeneration()) {
        SendDeviceRequest(cc::kGenerateTones, 0, 0);
        KillToneTimer();
        if (line.active)
            SendLineEvent(line.active->htCall, LINE_GENERATE, LINEGENERATETERM_CANCEL,
                          line.generate_end_to_end_id, GetTickCount());
        // Cleared only after the report above, which carries this ID.
        line.generate_end_to_end_id = 0;
    }
    SendDeviceCommand(dc::kDial, dc::kDialStopDetection, 0);
    SetDetectMode(0);
    SendDeviceCommand(cc::kStopDialString, 0, 0);
    if (WaitingForEvent()) {
        LogLine(u"!*** In WaitForEvent - emulating timeout... ***");
        EndEventWaitAsTimeout();
    }
    if (const HANDLE done = DialingDoneEvent()) {
        LogLine(u" *** In StopDialing - hPvDialingDoneEvent signaled ***");
        SetEvent(done);
    }
    CancelDelayedAction();
    LogLine(u" *** Stopped dialing !!! ***");
    return 0;
}

LONG HangUpLine(bool closing) {
    if (g_hanging_up.exchange(true)) return 0;
    // Clears the flag on each return below, the one for a missing link included; otherwise one
    // failed hang-up would make later ones answer 0 without hanging up.
    struct Release {
        ~Release() { g_hanging_up = false; }
    } release;
    if (!DeviceLinkUp()) return LINEERR_NODRIVER;
    ZeroMonitorList();
    StopDialing();
    const LONG reply = SendDeviceCommand(closing ? cc::kHangUpTapiClosed : cc::kHangUp, 0, 0);
    if (reply != 0)
        LogLineF(u"!*** ERROR PV_CMD_HANGUP returned %.08lx ***", static_cast<DWORD>(reply));
    return reply;
}

LONG DeviceOpenClose(DWORD action) {
    // Both flags are cleared for an open as well as a close, and before the link test, so they are
    // reset even when LINEERR_NODRIVER is answered.
    SetHandsetOffHook(false);
    SetLineInUse(false);
    if (action == kDeviceClose) CancelDelayedAction();
    if (!DeviceLinkUp()) return LINEERR_NODRIVER;
    const auto send = [action] {
        return TheHiddenLink().SendHiddenRequest(action, 0, 0, 0, kProviderClientName,
                                                 sizeof kProviderClientName);
    };
    LONG reply = send();
    // Counts the sends already made: a fifth busy answer ends the loop after four waits, 4 x 500
    // ms or 2 seconds of waiting.
    for (int sends = 1; reply == static_cast<LONG>(cmd_result::kBusy); ++sends) {
        if (sends == kOpenCloseTries) return LINEERR_OPERATIONFAILED;
        ProviderSleep(kOpenCloseRetryMs);
        reply = send();
    }
    SendDeviceCommand(cc::kSetDefaultSwitching, dc::kSwitchIdle, 0);
    return reply;
}

}  // namespace mv::tsp
