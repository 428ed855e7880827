// The device event handler's rows of the telephone set's hook: on hook and
// off hook, real (98, 99) or virtual (4337, 4336, given by the terminal
// routing while the handset is off hook).
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_events.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_drop.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/event_rows.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/switching.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;
namespace de = device_event;
namespace se = system_event;

constexpr DWORD kDetectDialTone = 56;
constexpr DWORD kSecondsToIdle = 2;
// All bits of kCapsHook must be present, but one bit of kCapsHandset is enough: capabilities of
// 0x500C pass, since 0x500C & 0x400C gives 0x400C and 0x500C & 0x3000 gives 0x1000, while 0x400C
// alone fails the second test.
constexpr DWORD kCapsHook = 0x400C;
constexpr DWORD kCapsHandset = 0x3000;
constexpr DWORD kCalledIdPause = 100;  // ms

// A hook event of the PSTN line that the call control hears: no PBX
// command runs and no drop.
bool heard(DWORD parameter) {
    // A hook event with another parameter, or one that comes during a drop, changes no call. The
    // handset flag and the phone report of a real hook are handled outside this test.
    return (parameter == 0 || parameter == 1) && TheLineData().pbx_state == 0 &&
           PendingAction() != kActionDropping;
}

// True after a reset, as the default terminal modes 24 (0x18) hold the 0x10 bit.
bool hookswitch_on_set() {
    return (TheLineData().terminal_modes & kTerminalHookswitchOnSet) != 0;
}

// Only the real handset moves the pending action on; a virtual off hook leaves it as it is.
void talking(DWORD code) {
    if (code != de::kOffHook) return;
    LogLine(u" *** Talking ! ***");
    SetPendingAction(kPhaseTalkingOnSet);
}

// Answering the offered `Active` call by lifting the handset.
void answer(DWORD code) {
    DelayedActionState& s = TheDelayedActions();
    // Zero clears a guard left by an earlier call. This runs before the terminal test, so the
    // guard is set or cleared even when the answer is then skipped.
    const DWORD threshold = ReadHiddenSetting(hidden_value::kCallerIdThreshold);
    if (threshold) {
        StartAnswerGuard(threshold);
        LogLineF(u" *** (AGCS) call started(%ld) ! ***", static_cast<long>(threshold));
    } else {
        ClearAnswerGuard();
    }
    if (!hookswitch_on_set() && code != se::kVirtualOffHook) {
        LogLine(u" *** Skipping answering the call - TerminalMode... ***");
        return;
    }
    s.hangup_countdown = 0;
    talking(code);
    SwitchToLine();
    ConnectWithVoiceMedia();
}

// A call begun by lifting the handset.
void start_call() {
    ATSPLineData& line = TheLineData();
    DelayedActionState& s = TheDelayedActions();
    // When no call can be made, the line is not switched and no dial phase begins.
    if (!NewCall(LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT, LINEMEDIAMODE_INTERACTIVEVOICE,
                 true))
        return;
    SwitchToLine();
    const bool check = ReadHiddenSetting(hidden_value::kCheckDialtoneAfterOffHook) != 0;
    // With the check on, the call is reported as unknown while the dial tone is still being looked
    // for; with it off, the dial tone is taken for granted and the dial phase starts at once.
    SetActiveState(check ? LINECALLSTATE_UNKNOWN : LINECALLSTATE_DIALTONE,
                   check ? 0 : LINEDIALTONEMODE_NORMAL);
    EmptyCallerId(line.active, LINECALLPARTYID_UNAVAIL, LINECALLINFOSTATE_CALLEDID);
    ProviderSleep(kCalledIdPause);
    if (!check) {
        StartDialPhase();
        return;
    }
    s.ringback_counter = 0;
    // The phase and the expected mode are stored before the commands go out, so a detection result
    // finds the state ready for it.
    SetPendingAction(kPhaseDialToneAfterOffHook);
    line.dial_tone_mode = LINEDIALTONEMODE_NORMAL;
    // The call's wait is in ms and the line's timeout in seconds, so the latter is scaled first.
    // The command takes whole seconds: a call's 4500 ms is sent as 4, a line timeout of 6 as 6000
    // / 1000 = 6.
    const DWORD wait_ms =
        line.active ? line.active->wait_for_dialtone : line.dial_tone_timeout * 1000;
    SendDeviceCommand(dc::kDialToneWait, wait_ms / 1000, 0);
    SetDetectMode(kDetectDialTone);
    SendDeviceCommand(dc::kDial, dc::kDialDetectDialTone, 0);
}

// Off hook with nothing pending. True when the hookswitch was reported.
bool off_hook_at_rest(DWORD code) {
    // The phone report comes before the capability test, so it is made even when the call control
    // stops there. The result tells OffHookEvent not to report the same lift again.
    ATSPLineData& line = TheLineData();
    DelayedActionState& s = TheDelayedActions();
    bool reported = false;
    if (code == de::kOffHook) {
        ReportPhoneState(PHONESTATE_HANDSETHOOKSWITCH, PHONEHOOKSWITCHMODE_MICSPEAKER);
        reported = true;
    }
    const DWORD caps = GetCapabilities();
    if ((caps & kCapsHook) != kCapsHook || (caps & kCapsHandset) == 0) return reported;
    if (ATSPCallData* call = line.active) {
        if (IsOffered(call)) {
            answer(code);
        } else {
            // A call that is not on offer keeps its state; only the hang-up is withdrawn and the
            // line switched in.
            s.hangup_countdown = 0;
            SwitchToLine();
        }
        return reported;
    }
    s.ring_counter = 0;
    s.ringback_counter = 0;
    s.hangup_countdown = 0;
    if (!hookswitch_on_set())
        LogLine(u" *** Skipping creating a new call - TerminalMode... ***");
    else
        start_call();
    return reported;
}

}  // namespace

void OnHookEvent(DWORD code, DWORD parameter) {
    ATSPLineData& line = TheLineData();
    if (code == de::kOnHook) SetHandsetOffHook(false);
    if (heard(parameter)) {
        if (hookswitch_on_set() || code == se::kVirtualOnHook) {
            ATSPCallData* call = line.active;
            // State 0 is kept out here because the special hang-up below deals with it.
            if (call && call->state != 0 && call->state != LINECALLSTATE_IDLE) {
                SetPendingAction(kNoPendingAction);
                // The first setting wins over the other two. With kOnHookDisconnectedIdle the call
                // is disconnected and also gets a 2-second countdown; with none of the three set,
                // it keeps its state.
                if (ReadHiddenSetting(hidden_value::kOnHookIdle)) {
                    FullDrop(0, false);
                } else if (ReadHiddenSetting(hidden_value::kOnHookDisconnected) ||
                           ReadHiddenSetting(hidden_value::kOnHookDisconnectedIdle)) {
                    SetActiveState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
                    if (line.active && ReadHiddenSetting(hidden_value::kOnHookDisconnectedIdle))
                        line.active->countdown = kSecondsToIdle;
                }
            }
            // The slot is read again, since the drop above may have emptied it.
            if (line.active && line.active->state == 0) {
                LogLine(u"!SPECIAL HANGUP");
                HangUpLine(false);
                SetPendingAction(kNoPendingAction);
            }
        } else {
            LogLine(u" *** Skipping ending the call - TerminalMode... ***");
        }
    }
    if (code == de::kOnHook)
        ReportPhoneState(PHONESTATE_HANDSETHOOKSWITCH, PHONEHOOKSWITCHMODE_ONHOOK);
}

void OffHookEvent(DWORD code, DWORD parameter) {
    ATSPLineData& line = TheLineData();
    DelayedActionState& s = TheDelayedActions();
    if (code == de::kOffHook) SetHandsetOffHook(true);
    bool reported = false;
    if (heard(parameter)) {
        ATSPCallData* call = line.active;
        // A call whose hang-up countdown still runs is put back to offering before the pending
        // action is looked at, so lifting the handset can take it up again.
        if (s.hangup_countdown && call && !IsOffered(call)) {
            SetActiveState(LINECALLSTATE_OFFERING, 0);
            EmptyCallerId(line.active, LINECALLPARTYID_UNAVAIL, LINECALLINFOSTATE_CALLERID);
        }
        const LONG pending = PendingAction();
        if (pending == kNoPendingAction) {
            reported = off_hook_at_rest(code);
        } else if (pending == kPhaseAnalysing || pending == kPhaseAnalysingToo) {
            // Where line analysis is available, the phase is left to run and the lift connects
            // nothing.
            s.hangup_countdown = 0;
            if (!LineAnalysisAvailable()) {
                ConnectWithVoiceMedia();
                talking(code);
            }
        } else if (pending == kPhaseTalking) {
            talking(code);
        } else {
            LogLineF(u" ****** Off-Hook (%.08lx) ******", static_cast<DWORD>(pending));
        }
    }
    // Cleared for unheard events too, and only after the test above has used the countdown.
    s.hangup_countdown = 0;
    if (code == de::kOffHook && !reported)
        ReportPhoneState(PHONESTATE_HANDSETHOOKSWITCH, PHONEHOOKSWITCHMODE_MICSPEAKER);
}

}  // namespace mv::tsp
