/*
 * Turns the device's digits and keys into TAPI reports for the phone or the line. DtmfEvent stores
 * the pressed key's button in the shared event state, DtmfEndEvent reads and clears it, and both
 * send the digit through DispatchDtmf, which picks PhoneKeypadDigit or LineDigit. On a key-down
 * the phone path feeds manual dialing before it reports the button, and the line path feeds a
 * running gather before it reports the digit. Phone reports must pass the phone's mode and state
 * masks.
 */
#include "tsp/digit_events.h"

#include "common/device_event_codes.h"
#include "common/dtmf_digits.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/action_rows.h"
#include "tsp/call_reports.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/event_rows.h"
#include "tsp/event_state.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

namespace de = device_event;

constexpr LONG kFirstLetterButton = 12;  // "A"; "A" to "D" are 12 to 15
constexpr LONG kLastLetterButton = 15;
// These are numbers of the feature mode. 12 and 13 are also the keypad's "A" and "B", so a button
// number means nothing without its mode.
constexpr DWORD kFlashButton = 12;
constexpr DWORD kMuteButton = 13;

// The phone hears a button only with a callback set and both its mode and its state in the masks;
// a mask with DOWN alone drops each UP.
bool phone_hears(DWORD mode, DWORD state) {
    const ATSPLineData& line = TheLineData();
    return line.phone_event_proc && (line.phone_button_mode_mask & mode) &&
           (line.phone_button_state_mask & state);
}

void report_keypad(DWORD button, DWORD state) {
    if (phone_hears(PHONEBUTTONMODE_KEYPAD, state))
        SendPhoneEvent(PHONE_BUTTON, button, PHONEBUTTONMODE_KEYPAD, state);
}

bool is_termination(WCHAR c) {
    const ATSPLineData& line = TheLineData();
    constexpr std::size_t n = sizeof line.gather_termination / sizeof line.gather_termination[0];
    // The list ends at its first zero, or at the end of the array when all its places are used.
    for (std::size_t i = 0; i < n && line.gather_termination[i]; ++i)
        if (line.gather_termination[i] == c) return true;
    return false;
}

// A digit for a gather that runs: stored in TAPI's buffer, which is
// terminated after the last digit only where it has room.
void gather(WCHAR c) {
    ATSPLineData& line = TheLineData();
    if (!line.gather_state || !line.gather_buffer) return;
    if (line.gather_collected < line.gather_buffer_digits)
        line.gather_buffer[line.gather_collected++] = c;
    // The terminator is tested before the room, so a "#" that ends the gather and also fills the
    // last place is reported as TERMDIGIT, not BUFFERFULL.
    DWORD reason = 0;
    if (is_termination(c))
        reason = LINEGATHERTERM_TERMDIGIT;
    else if (line.gather_collected >= line.gather_buffer_digits)
        reason = LINEGATHERTERM_BUFFERFULL;
    if (!reason) {
        // The gather goes on, so the wait for the next digit starts anew.
        TheDelayedActions().gather_countdown = line.gather_inter_timeout;
        return;
    }
    if (line.gather_collected < line.gather_buffer_digits)
        line.gather_buffer[line.gather_collected] = 0;
    EndGather(reason);
}

// A digit or flash that arrives while dial tone detection is pending settles that phase first, so
// the key is then handled with the call past it.
void dial_tone_at_digit(const WCHAR* log_line) {
    if (PendingAction() == kPhaseDialToneAfterOffHook) DialToneAfterOffHook(log_line);
}

constexpr const WCHAR* kDtmfInDialTone =
    u" ****** DTMF within dialtone detection - just report default dialtone ******";

}  // namespace

WCHAR DigitCharacter(DWORD code) {
    const char c = event_digit_char(code);
    return c ? static_cast<WCHAR>(c) : u'?';
}

LONG KeypadButtonId(DWORD code) {
    if (code <= 9) return static_cast<LONG>(code);
    if (code <= 13) return static_cast<LONG>(code) + 2;
    if (code == 14) return 10;
    if (code == 15) return 11;
    return static_cast<LONG>(code);
}

void DispatchDtmf(DWORD digit, bool up, LONG key, DWORD origin) {
    LogLineF(u" ****** DTMF %.08lx ******", origin);
    const ATSPLineData& line = TheLineData();
    bool to_phone = false;
    if (origin == de::kOriginLocal) {
        to_phone = true;
    } else if (origin != de::kOriginLine) {
        // An origin that is neither the set nor the line goes to the phone only with the handset
        // off hook, and during a connected call only if default_dtmf_from_local is set too. On
        // hook it goes to the line.
        const bool talking = line.active && line.active->state == LINECALLSTATE_CONNECTED;
        to_phone = HandsetOffHook() && (!talking || line.default_dtmf_from_local);
    }
    if (to_phone)
        PhoneKeypadDigit(digit, up, key);
    else
        LineDigit(digit, up);
}

void PhoneKeypadDigit(DWORD digit, bool up, LONG key) {
    const WCHAR c = DigitCharacter(digit);
    TheDeviceEventState().phone_digit = c;
    // "A" to "D" stop here, after the character is stored, so they reach neither manual dialing
    // nor the phone.
    if (key >= kFirstLetterButton && key <= kLastLetterButton) return;
    if (up) {
        if (key != kNoKeyDown) report_keypad(static_cast<DWORD>(key), PHONEBUTTONSTATE_UP);
        return;
    }
    ManualDialDigit(c);
    report_keypad(static_cast<DWORD>(key), PHONEBUTTONSTATE_DOWN);
}

void LineDigit(DWORD digit, bool up) {
    ATSPLineData& line = TheLineData();
    const WCHAR c = DigitCharacter(digit);
    TheDeviceEventState().line_digit = c;
    // Without a call there is nothing to report on, but the character is already kept in the event
    // state.
    if (!line.active) return;
    if (up) {
        if (line.digit_monitor_modes & LINEDIGITMODE_DTMFEND) {
            LogLineF(u" DTMFEND=%c", c);
            SendLineEvent(line.active->htCall, LINE_MONITORDIGITS, c, LINEDIGITMODE_DTMFEND,
                          GetTickCount());
        }
        return;
    }
    gather(c);
    // The call is tested again because gather may have ended the gather and reported it. Any
    // nonzero monitor mode lets the key-down through, so an application that asked for DTMFEND
    // alone gets the DTMF report as well.
    if (line.active && line.digit_monitor_modes)
        SendLineEvent(line.active->htCall, LINE_MONITORDIGITS, c, LINEDIGITMODE_DTMF,
                      GetTickCount());
}

void ManualDialDigit(WCHAR character) {
    ATSPLineData& line = TheLineData();
    ATSPCallData* call = line.active;
    // A countdown of 0 means no manual dialing runs, and the digit is then only a key.
    if (TheDelayedActions().dial_countdown == 0 || !call) return;
    if (call->state == LINECALLSTATE_DIALTONE) SetActiveState(LINECALLSTATE_DIALING, 0);
    // Read anew after the state change; the digit is added only if there is still a call and it is
    // now dialing.
    call = line.active;
    if (!call || call->state != LINECALLSTATE_DIALING) return;
    const WCHAR text[2] = {character, 0};
    StrAppend(call->displayable, kAddressChars, text);
    StrAppend(call->destination, kAddressChars, text);
    ReportCallInfo(call, LINECALLINFOSTATE_CALLEDID);
    // Restarts the phase, so the dial countdown runs from the latest digit.
    StartDialPhase();
}

void ReportFeatureButton(DWORD button, DWORD state) {
    if (phone_hears(PHONEBUTTONMODE_FEATURE, state))
        SendPhoneEvent(PHONE_BUTTON, button, PHONEBUTTONMODE_FEATURE, state);
}

void DtmfEvent(DWORD value, DWORD parameter) {
    dial_tone_at_digit(kDtmfInDialTone);
    DeviceEventState& s = TheDeviceEventState();
    // Kept for DtmfEndEvent, which needs the button of the key that went down. `parameter` is the
    // digit code, `value` its origin.
    s.phone_key = KeypadButtonId(parameter);
    DispatchDtmf(parameter, false, s.phone_key, value);
}

void DtmfEndEvent(DWORD value, DWORD parameter) {
    dial_tone_at_digit(kDtmfInDialTone);
    DeviceEventState& s = TheDeviceEventState();
    LONG key = s.phone_key;
    // A key-up without its key-down is completed here: an end for digit 3 alone is dispatched as
    // down and then as up, so the phone sees a whole key press.
    if (key == kNoKeyDown) {
        LogLineF(u" ********* Forgot to send DTMF %x *******", parameter);
        key = KeypadButtonId(parameter);
        DispatchDtmf(parameter, false, key, value);
    }
    DispatchDtmf(parameter, true, key, value);
    s.phone_key = kNoKeyDown;
}

// One event stands for the whole pulse digit, so down and up are reported together, with the
// parameter itself as the button.
void PulseDigitEvent(DWORD parameter) {
    report_keypad(parameter, PHONEBUTTONSTATE_DOWN);
    report_keypad(parameter, PHONEBUTTONSTATE_UP);
}

void HookFlashEvent() {
    dial_tone_at_digit(
        u" ****** FLASH within dialtone detection - just report default dialtone ******");
    ReportFeatureButton(kFlashButton, PHONEBUTTONSTATE_DOWN);
    ReportFeatureButton(kFlashButton, PHONEBUTTONSTATE_UP);
}

void FeatureKeyEvent(DWORD code, DWORD parameter) {
    // Mute has a code for each state, so its parameter is not looked at; the keys below share one
    // code and take the state from the parameter, 0 being down.
    switch (code) {
        case de::kMuteOff:
            return ReportFeatureButton(kMuteButton, PHONEBUTTONSTATE_UP);
        case de::kMuteOn:
            return ReportFeatureButton(kMuteButton, PHONEBUTTONSTATE_DOWN);
        default:
            break;
    }
    DWORD button = 0;
    switch (code) {
        case de::kRedial:
            button = 14;
            break;
        case de::kSendKey:
            button = 15;
            break;
        case de::kVolumeDown:
            button = 16;
            break;
        case de::kVolumeUp:
            button = 17;
            break;
        case de::kHotKey:
            button = 18;
            break;
        default:
            return;
    }
    ReportFeatureButton(button, parameter == 0 ? PHONEBUTTONSTATE_DOWN : PHONEBUTTONSTATE_UP);
}

}  // namespace mv::tsp
