// The device event handler's rows of dialing and call progress: the end of
// a delayed dialing, dial tone, the detection's time-out, busy and reorder,
// voice, ringback, fax tones, confirmation, line current, special
// information and the ends of a call from the other side.
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_event_handler.h"
#include "tsp/device_session.h"
#include "tsp/event_rows.h"
#include "tsp/event_state.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;

// Passed to SetDetectMode by RingbackEvent at the first ringback, and only when ringbacks are
// being counted.
constexpr DWORD kDetectRingback = 2;
constexpr DWORD kDetectRemoteDisconnect = 16;
constexpr DWORD kDialToneModeStutter = 2;
constexpr DWORD kConfirmationDialToneMode = 0x10000;

// The special information table; a parameter past it is UNKNOWN.
constexpr DWORD kSpecialInfo[] = {
    LINESPECIALINFO_UNAVAIL, LINESPECIALINFO_CUSTIRREG, LINESPECIALINFO_NOCIRCUIT,
    LINESPECIALINFO_REORDER, LINESPECIALINFO_CUSTIRREG, LINESPECIALINFO_UNKNOWN,
};
// Taken from the table itself, so the range check in SpecialInfoEvent follows when a row is added.
// With six entries, parameter 5 reads the last row and 6 falls back to UNKNOWN.
constexpr DWORD kSpecialInfoCount = sizeof kSpecialInfo / sizeof kSpecialInfo[0];

// Answers 0 both without an active call and for a call whose state is 0; callers that must tell
// the two apart also test the slot.
DWORD active_state() {
    const ATSPCallData* call = TheLineData().active;
    return call ? call->state : 0;
}

bool pending_is(std::initializer_list<LONG> codes) {
    // Read once, so the whole list is compared with the same value.
    const LONG pending = PendingAction();
    for (LONG c : codes)
        if (c == pending) return true;
    return false;
}

// An outgoing call that gets no further: call progress stops, the set is
// put on the line, the call ends with the mode and the dialing is done.
void end_call(DWORD mode) {
    StopCallProgress();
    SwitchToLine();
    // With an empty slot this does nothing, but the dialing is still signalled as done and the
    // pending action cleared.
    SetActiveState(LINECALLSTATE_DISCONNECTED, mode);
    SignalDialingDone();
    SetPendingAction(kNoPendingAction);
}

// The number dialed: call progress follows unless TAPI has more digits.
void end_of_dialing() {
    ATSPLineData& line = TheLineData();
    // The call stays in the state it has, and with nothing pending the progress events below do
    // not take it for a dialed call.
    if (line.dial_incomplete) {
        SetPendingAction(kNoPendingAction);
        return;
    }
    // The setting is in seconds and the wait in milliseconds: 2 waits 2000. The provider lock is
    // let go meanwhile.
    if (line.dial_to_analyze_timeout) ProviderSleep(line.dial_to_analyze_timeout * 1000);
    if (LineAnalysisAvailable()) SetSwitching(dc::kSwitch122, 0);
    SetDetectMode(0);
    SendDeviceCommand(dc::kDial, dc::kDialDetectAfterDialing, 0);
    // Starts at zero for this dialing, so RingbackEvent counts only its ringbacks and sees the
    // first one as the first.
    TheDelayedActions().ringback_counter = 0;
    // From here on ringback, voice, fax answer and busy events count for this call. The phase is
    // set before PROCEEDING is reported, because TAPI may call back into the provider during the
    // report.
    SetPendingAction(kPhaseAnalysing);
    SetActiveState(LINECALLSTATE_PROCEEDING, 0);
}

// Any result other than the two named ones, whatever its cause, is reported as a bad address.
DWORD dial_failure_mode(LONG result) {
    if (result == LINEERR_DIALBILLING) return LINEDISCONNECTMODE_TEMPFAILURE;
    if (result == LINEERR_DIALDIALTONE) return LINEDISCONNECTMODE_NODIALTONE;
    return LINEDISCONNECTMODE_BADADDRESS;
}

// Dialing the `Active` call's number (event 0 at code 130).
void dial() {
    ATSPLineData& line = TheLineData();
    ATSPCallData* call = line.active;
    if (!call) {
        SetPendingAction(kNoPendingAction);
        return;
    }
    // A call that has shown no progress yet goes through DIALTONE first, so TAPI sees the states
    // in order; one already further on is not set back.
    if (call->state == LINECALLSTATE_UNKNOWN || call->state == LINECALLSTATE_IDLE ||
        call->state == 0)
        SetActiveState(LINECALLSTATE_DIALTONE, line.dial_tone_mode);
    // The slot is read again because the report above can bring TAPI back into the provider, which
    // may have emptied it.
    call = line.active;
    // A call without a number goes no further than its present state, and no dialing stays
    // pending.
    if (!call || call->destination[0] == 0) {
        SetPendingAction(kNoPendingAction);
        return;
    }
    // Set before the command runs, because the lock is let go during it: a success event arriving
    // then finds the dialing phase and goes to end_of_dialing instead of starting a second
    // dialing.
    SetPendingAction(kPhaseDialing);
    SetActiveState(LINECALLSTATE_DIALING, 0);
    // The command runs on a copy: the lock is let go while it waits.
    WCHAR destination[kAddressChars];
    for (std::size_t i = 0; i < kAddressChars; ++i) destination[i] = call->destination[i];
    // The loop copies the whole field without looking for its end, so the last place is forced to
    // zero to keep the text terminated.
    destination[kAddressChars - 1] = 0;
    const LONG result = ExecutePbxCommand(destination, nullptr, 0);
    if (result != 0) {
        LogLine(u"!*$*$*$* MakeCall error !!! *$*$*$*");
        // The call is disconnected with its failure mode before the line is hung up, so the reason
        // reaches TAPI first.
        SetActiveState(LINECALLSTATE_DISCONNECTED, dial_failure_mode(result));
        SignalDialingDone();
        HangUpLine(false);
        SetPendingAction(kNoPendingAction);
        return;
    }
    end_of_dialing();
}

}  // namespace

// One event serves two steps: with a dial pending it starts the dialing, and during the dialing
// phase it finishes it. With any other pending code it does nothing.
void AsyncSuccessEvent(DWORD) {
    const LONG pending = PendingAction();
    if (pending == kActionDial)
        dial();
    else if (pending == kPhaseDialing)
        end_of_dialing();
}

void DialToneEvent() {
    ATSPLineData& line = TheLineData();
    const LONG pending = PendingAction();
    if (pending != kActionDial && pending != kPhaseDialToneAfterOffHook) return;
    // A plain dial tone means that no message waits any longer. StutterDialToneEvent sets the mode
    // before it comes here, so its own notice is not taken back at once.
    if (line.dial_tone_mode != kDialToneModeStutter && line.message_waiting) {
        line.message_waiting = 0;
        ReportLineDevState(LINEDEVSTATE_MSGWAITOFF);
    }
    // A call already in DIALTONE is not reported again.
    if (line.active && line.active->state != LINECALLSTATE_DIALTONE)
        SetActiveState(LINECALLSTATE_DIALTONE, line.dial_tone_mode);
    StopCallProgress();
    // A pending dial keeps its code and is left to the delayed action; after going off hook the
    // dial phase is started directly.
    if (pending == kActionDial)
        ScheduleDelayedAction(1);
    else
        StartDialPhase();
}

void StutterDialToneEvent() {
    ATSPLineData& line = TheLineData();
    // Tested before anything is stored, so a stutter tone in another phase leaves the tone mode
    // and the message flag alone.
    if (!pending_is({kActionDial, kPhaseDialToneAfterOffHook})) return;
    // Must come before DialToneEvent, which reports this mode and decides by it whether to clear
    // the message flag.
    line.dial_tone_mode = kDialToneModeStutter;
    line.message_waiting = 1;
    ReportLineDevState(LINEDEVSTATE_MSGWAITON);
    DialToneEvent();
}

// What a time-out means depends on the phase: before and during dialing it is a missing dial tone,
// while analysing it is a missing answer, and otherwise it just stops call progress.
void TimeoutEvent(DWORD value, DWORD parameter) {
    ATSPLineData& line = TheLineData();
    const LONG pending = PendingAction();
    if (pending_is({kActionDial, kPhaseDialing, kPhaseDialToneAfterOffHook, kActionMakeCall})) {
        if (line.dial_tone_mode == kDialToneModeStutter) {
            LogLineF(u" ****** Converting TIME-OUT to DIALTONE (stutter) (%.08lx) ******",
                     parameter);
            // On a line known for its stutter tone the time-out is handed back to the handler as a
            // dial tone event, so the call is not ended here.
            DeviceEventHandler(value, device_event::kDialTone, parameter, nullptr, 0);
        } else if (pending == kPhaseDialToneAfterOffHook) {
            // After going off hook silence is no failure and the default dial tone is assumed; the
            // other three pending codes end the call.
            DialToneAfterOffHook(
                u" ****** Timeout in dialtone detection - just report default dialtone ******");
        } else {
            end_call(LINEDISCONNECTMODE_NODIALTONE);
        }
        return;
    }
    if (pending == kPhaseAnalysing) {
        // With a setting of 0 the time-out itself means no answer, whether it rang or not. With a
        // setting of 4, a ringing call is left to the count in RingbackEvent, and one that never
        // rang ends as UNREACHABLE.
        const DWORD ringbacks = ReadHiddenSetting(hidden_value::kRingbacksToNoAnswer);
        if (active_state() == LINECALLSTATE_RINGBACK) {
            if (ringbacks == 0) end_call(LINEDISCONNECTMODE_NOANSWER);
            return;
        }
        end_call(ringbacks ? LINEDISCONNECTMODE_UNREACHABLE : LINEDISCONNECTMODE_NOANSWER);
        return;
    }
    StopCallProgress();
}

// The tone is read by the call's state first: in DIALTONE or CONNECTED it means the other side has
// gone, and only after that can the pending phase make it a busy number.
void BusyEvent(DWORD code) {
    const DWORD state = active_state();
    if (state == LINECALLSTATE_DIALTONE || state == LINECALLSTATE_CONNECTED) {
        DeviceEventState& s = TheDeviceEventState();
        if (ReadHiddenSetting(hidden_value::kRemoteDisconnectCountdown)) {
            // The setting only switches the countdown on; its length is fixed. The first tone sets
            // 2, the second leaves 1, and the third reaches 0 and disconnects, which also leaves
            // the counter ready for the next call.
            if (s.remote_disconnect == 0) {
                s.remote_disconnect = 2;
                LogLine(u" *** Remote disconnect counter started ***");
                SetDetectMode(kDetectRemoteDisconnect);
                SendDeviceCommand(dc::kDial, dc::kDialDetectAfterDialing, 0);
                return;
            }
            if (--s.remote_disconnect > 0) {
                LogLineF(u" *** Remote disconnect counter = %d ***",
                         static_cast<int>(s.remote_disconnect));
                return;
            }
        }
        StopCallProgress();
        SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        SetPendingAction(kNoPendingAction);
        return;
    }
    if (pending_is(
            {kActionDial, kPhaseAnalysing, kPhaseDialToneAfterOffHook, kPhaseAnalysingToo})) {
        StopCallProgress();
        SwitchToLine();
        // Only the plain busy event is a busy station; any other code that comes here counts as a
        // busy trunk.
        SetActiveState(LINECALLSTATE_BUSY,
                       code == device_event::kBusy ? LINEBUSYMODE_STATION : LINEBUSYMODE_TRUNK);
        // Goes before the continue setting. The return keeps the hang-up pending for the delayed
        // action; the clearing below would lose it.
        if (ReadHiddenSetting(hidden_value::kBusyHangup)) {
            SetPendingAction(kActionBusyHangUp);
            ScheduleDelayedAction(0);
            return;
        }
        SetPendingAction(kNoPendingAction);
        // Call progress was stopped above, so detection has to be started again to hear what
        // follows.
        if (ReadHiddenSetting(hidden_value::kBusyContinue))
            SendDeviceCommand(dc::kDial, dc::kDialDetectAfterDialing, 0);
        return;
    }
    StopCallProgress();
}

void VoiceEvent() {
    // Done before the phase is tested, so voice puts the set on the line in every phase.
    SwitchToLine();
    if (!pending_is({kPhaseAnalysing, kPhaseAnalysingToo})) return;
    ConnectWithVoiceMedia();
    // Leaves the analysing phases, so further voice events do not connect the call again.
    SetPendingAction(kPhaseTalking);
}

void RingbackEvent() {
    if (PendingAction() != kPhaseAnalysing) return;
    // RINGBACK is reported once; later ringbacks are only counted.
    if (TheLineData().active && active_state() != LINECALLSTATE_RINGBACK)
        SetActiveState(LINECALLSTATE_RINGBACK, 0);
    SetPendingAction(kPhaseAnalysing);
    DelayedActionState& s = TheDelayedActions();
    const DWORD ringbacks = ReadHiddenSetting(hidden_value::kRingbacksToNoAnswer);
    if (s.ringback_counter == 0 && ringbacks) SetDetectMode(kDetectRingback);
    // With a setting of 3 the third ringback ends the call. With 0 the counter is already 1 at the
    // first comparison, so no match comes and TimeoutEvent decides instead.
    if (++s.ringback_counter == ringbacks) {
        s.ringback_counter = 0;
        end_call(LINEDISCONNECTMODE_NOANSWER);
    }
}

void FaxCallingToneEvent() {
    ATSPCallData* call = TheLineData().active;
    if (!call) return;
    // A connected call only gets a media mode notice. Any other is moved to CONNECTED, and since
    // that report carries the media mode, the mode is stored first.
    if (call->state == LINECALLSTATE_CONNECTED) {
        call->media_mode = LINEMEDIAMODE_G3FAX;
        ReportCallInfo(call, LINECALLINFOSTATE_MEDIAMODE);
    } else {
        call->media_mode = LINEMEDIAMODE_G3FAX;
        SetActiveState(LINECALLSTATE_CONNECTED, 0);
    }
    ReportMonitoredMedia(LINEMEDIAMODE_G3FAX);
    // Setting CONNECTED chooses a detect mode by the monitored media; this replaces it whichever
    // was chosen.
    SetDetectMode(58);
    SendDeviceCommand(dc::kDial, dc::kDialDetectAfterDialing, 0);
}

void FaxAnswerToneEvent() {
    SwitchToLine();
    ATSPCallData* call = TheLineData().active;
    // Unlike the calling tone, this one counts only while a dialed call is analysed; elsewhere it
    // merely puts the set on the line.
    if (!call || !pending_is({kPhaseAnalysing, kPhaseAnalysingToo})) return;
    call->media_mode = LINEMEDIAMODE_G3FAX;
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    ReportMonitoredMedia(LINEMEDIAMODE_G3FAX);
    SetPendingAction(kPhaseTalking);
}

void ConfirmationToneEvent() {
    // The pending action is not touched, so this tone alone does not move a dialing on.
    SetActiveState(LINECALLSTATE_DIALTONE, kConfirmationDialToneMode);
}

void LineCurrentDroppedEvent() {
    const DWORD state = active_state();
    // A call that has already ended is not disconnected twice and its pending action stays; call
    // progress is stopped in either case.
    if (TheLineData().active && state != 0 && state != LINECALLSTATE_IDLE &&
        state != LINECALLSTATE_DISCONNECTED) {
        SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        SetPendingAction(kNoPendingAction);
    }
    StopCallProgress();
}

void SpecialInfoEvent(DWORD parameter) {
    // A repeated event does not report the state again, so the first information stands.
    if (TheLineData().active && active_state() != LINECALLSTATE_SPECIALINFO)
        SetActiveState(LINECALLSTATE_SPECIALINFO, parameter < kSpecialInfoCount
                                                      ? kSpecialInfo[parameter]
                                                      : LINESPECIALINFO_UNKNOWN);
    StopCallProgress();
}

void CallEndedEvent(DWORD code) {
    switch (code) {
        case 4192:
            SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
            SignalDialingDone();
            break;
        case 4193:
            SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT);
            break;
        // Every code other than the two above ends as a temporary failure.
        default:
            SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_TEMPFAILURE);
            break;
    }
    SetPendingAction(kNoPendingAction);
}

}  // namespace mv::tsp
