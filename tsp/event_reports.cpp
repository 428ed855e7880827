// What the rows of the device event handler share.
#include "common/device_command_codes.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/device_commands.h"
#include "tsp/dialing_done_event.h"
#include "tsp/event_rows.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"

namespace mv::tsp {

namespace dc = device_command;

// Takes a call that must not be null. An accepted call counts as offered too, since accepting it
// does not yet answer it.
bool IsOffered(const ATSPCallData* call) {
    return call->state == LINECALLSTATE_OFFERING || call->state == LINECALLSTATE_ACCEPTED;
}

void StopCallProgress() {
    SendDeviceCommand(dc::kDial, dc::kDialStopDetection, 0);
    SetDetectMode(0);
}

void SwitchToLine() {
    SetSwitching(dc::kSwitchPhoneLineIp, 0);
}

// Does nothing when there is no event handle to signal.
void SignalDialingDone() {
    if (const HANDLE done = DialingDoneEvent()) SetEvent(done);
}

// Gives 26 only when the active call is monitored for G3 fax. With no active call, or one without
// that bit, the answer is 58, which is 26 plus bit 32.
DWORD TalkingDetectMode() {
    const ATSPCallData* call = TheLineData().active;
    return call && (call->monitored_media & LINEMEDIAMODE_G3FAX) ? 26 : 58;
}

// Sends nothing unless the active call's monitoring mask shares a bit with media, so callers need
// not check first.
void ReportMonitoredMedia(DWORD media) {
    const ATSPCallData* call = TheLineData().active;
    if (!call || !(call->monitored_media & media)) return;
    SendLineEvent(call->htCall, LINE_MONITORMEDIA, media, 0, GetTickCount());
}

void ConnectWithVoiceMedia() {
    ATSPLineData& line = TheLineData();
    ATSPCallData* call = line.active;
    if (!call) return;
    // A call already marked as either kind of voice keeps its mode; any other mode is replaced.
    if (call->media_mode != LINEMEDIAMODE_INTERACTIVEVOICE &&
        call->media_mode != LINEMEDIAMODE_AUTOMATEDVOICE) {
        const DWORD modes = line.default_media_modes;
        // Automated needs its bit set and the interactive bit clear: defaults holding both, or
        // neither, give interactive voice.
        const bool automated =
            (modes & LINEMEDIAMODE_AUTOMATEDVOICE) && !(modes & LINEMEDIAMODE_INTERACTIVEVOICE);
        call->media_mode =
            automated ? LINEMEDIAMODE_AUTOMATEDVOICE : LINEMEDIAMODE_INTERACTIVEVOICE;
    }
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    // The lock was let go for a moment: read the slot again.
    call = line.active;
    // The call may have ended meanwhile, so the earlier pointer must not be used past this point.
    if (!call) return;
    // At most one report goes out. Interactive wins if both are monitored; if neither is, the mask
    // test in ReportMonitoredMedia drops the other.
    if (call->monitored_media & LINEMEDIAMODE_INTERACTIVEVOICE)
        ReportMonitoredMedia(LINEMEDIAMODE_INTERACTIVEVOICE);
    else
        ReportMonitoredMedia(LINEMEDIAMODE_AUTOMATEDVOICE);
}

void ReportCallInfo(const ATSPCallData* call, DWORD info_state) {
    if (call) SendLineEvent(call->htCall, LINE_CALLINFO, info_state);
}

// The fields are changed before the report, so a program that reads the call info on hearing it
// finds the emptied strings and new flags.
void EmptyCallerId(ATSPCallData* call, DWORD flags, DWORD info_state) {
    if (!call) return;
    call->caller_number[0] = 0;
    call->caller_name[0] = 0;
    call->caller_id_flags = flags;
    ReportCallInfo(call, info_state);
}

// Goes out with a zero call handle, as it concerns the line, and only if the state mask asks for
// it.
void ReportLineDevState(DWORD state, DWORD_PTR param2, DWORD_PTR param3) {
    if (TheLineData().line_dev_state_mask & state)
        SendLineEvent(0, LINE_LINEDEVSTATE, state, param2, param3);
}

// True means the callback was called, false that none is set.
bool SendPhoneEvent(DWORD message, DWORD_PTR param1, DWORD_PTR param2, DWORD_PTR param3) {
    const ATSPLineData& line = TheLineData();
    if (!line.phone_event_proc) return false;
    line.phone_event_proc(line.htPhone, message, param1, param2, param3);
    return true;
}

void ReportPhoneState(DWORD state, DWORD_PTR param2) {
    if (TheLineData().phone_state_mask & state) SendPhoneEvent(PHONE_STATE, state, param2);
}

void DialToneAfterOffHook(const WCHAR* log_line) {
    LogLine(log_line);
    SetActiveState(LINECALLSTATE_DIALTONE, TheLineData().dial_tone_mode);
    StopCallProgress();
    StartDialPhase();
}

}  // namespace mv::tsp
