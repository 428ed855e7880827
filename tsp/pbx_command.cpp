/*
 * Runs PBX command strings character by character against the hidden application and the line. A
 * run gathers digits in a small buffer and flushes it before each wait, hang-up or switch to the
 * set, so that they are dialed before that step, and once more at the end. A step answers 0 or a
 * failure, which ends the run, gives the switching back and sets the state idle. Going idle turns
 * call progress on again for a connected call; RestoreCallProgress does the same after an action
 * that left the line at analysis.
 */
#include "tsp/pbx_command.h"

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_drop.h"
#include "tsp/call_settings.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/dial_text.h"
#include "tsp/dialing_done_event.h"
#include "tsp/event_wait.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;
namespace de = device_event;

// Detect modes of 3.105's command 153.
constexpr DWORD kDetectOff = 0;
constexpr DWORD kDetectBusy = 24;
constexpr DWORD kDetectConnectedFax = 26;
constexpr DWORD kDetectConnected = 58;
constexpr DWORD kDetectDialTone = 56;
constexpr DWORD kRestoredSwitching = dc::kSwitchPhoneIpLineCanMute;
constexpr DWORD kSetOnLine = dc::kSwitchPhoneLineIp;
constexpr DWORD kReactivateDelayMs = 50;

void send(DWORD command, DWORD parameter) {
    SendDeviceCommand(command, parameter, 0);
}

DWORD connected_detect_mode(const ATSPCallData* call) {
    return call && (call->monitored_media & LINEMEDIAMODE_G3FAX) ? kDetectConnectedFax
                                                                 : kDetectConnected;
}

// The mode goes out before the detection starts, so the device listens for the right tones from
// the beginning; turning it off runs in the reverse order.
void call_progress_on(const ATSPCallData* call) {
    SetDetectMode(connected_detect_mode(call));
    send(dc::kDial, dc::kDialDetectAfterDialing);
}

void call_progress_off() {
    send(dc::kDial, dc::kDialStopDetection);
    SetDetectMode(kDetectOff);
}

bool contains(const WCHAR* text, bool (*test)(WCHAR)) {
    for (; text && *text; ++text)
        if (test(*text)) return true;
    return false;
}

// The dial-tone wait in seconds: the `Active` call's, else the line's
// "DialToneTimeout", held within the bounds of a call's dial timing.
DWORD dial_tone_wait_seconds() {
    const ATSPLineData& line = TheLineData();
    // The two sources differ in unit: the call's wait is in milliseconds, the line's in seconds.
    // Division drops the rest, so 2900 ms counts as 2 s.
    const DWORD seconds =
        line.active ? line.active->wait_for_dialtone / 1000 : line.dial_tone_timeout;
    if (seconds < kDialToneWaitMin / 1000) return kDialToneWaitMin / 1000;
    if (seconds > kDialToneWaitMax / 1000) return kDialToneWaitMax / 1000;
    return seconds;
}

// One run of a command string.
class PbxRun {
  public:
    // The strings are kept by pointer, not copied, so the caller's text must stay unchanged for
    // the whole run, including the waits that let go of the lock.
    PbxRun(const WCHAR* command, const WCHAR* argument)
        : command_(command ? command : u""), argument_(argument ? argument : u"") {}

    LONG run(DWORD digit_duration);

  private:
    LONG step(std::size_t& i);
    LONG tone_wait(DWORD code);
    LONG progress_wait(DWORD detect_mode, DWORD code);
    LONG ring_wait();
    LONG hang_up(bool ring_follows);
    LONG set_on_line();
    LONG add_argument();
    LONG fail(LONG result);
    void switch_back();
    // Analysis switching for a wait, and back.
    void analysis_on();
    void analysis_off();

    const WCHAR* command_;
    const WCHAR* argument_;
    // Lives across steps: skipped characters do not flush it, so "1^Z2" is dialed as "12;".
    PendingDigits pending_;
    // Taken before the handset check can switch the line, so a failed run undoes that switch too.
    DWORD switching_at_start_ = 0;
    bool analysis_made_ = false;
    DWORD switching_before_analysis_ = 0;
};

LONG PbxRun::run(DWORD digit_duration) {
    ATSPLineData& line = TheLineData();
    line.pbx_state = kPbxExecuting;
    switching_at_start_ = line.switching;
    LogLineF(u" === ExecutePbxCommand %s", command_);
    line.dial_tone_mode = LINEDIALTONEMODE_NORMAL;
    call_progress_off();
    if (const ATSPCallData* call = line.active) {
        const auto comma = [](WCHAR c) { return c == u','; };
        // Sent only when a comma occurs, in whole seconds: a dial_pause of 3000 goes out as 3.
        // Without an Active call there are no call timings to send, and both settings are left
        // alone.
        if (contains(command_, comma) || contains(argument_, comma))
            send(dc::kPauseDuration, call->dial_pause / 1000);
        if (contains(command_, IsDtmfCharacter) || contains(argument_, IsDtmfCharacter))
            send(dc::kDtmfDuration, digit_duration ? digit_duration : call->digit_duration);
    }
    if (HandsetOffHook()) SetSwitching(kSetOnLine, 0);
    // A step that reads a "^" pair moves i onto its second character, and the loop then moves past
    // it.
    for (std::size_t i = 0; command_[i]; ++i)
        if (const LONG failed = step(i)) return fail(failed);
    // The digits after the last command character are still pending here. This flush fails outside
    // the loop, so the run logs the error and switches back itself instead of calling fail().
    const bool ok = FlushDigits(pending_);
    LogLineF(u" === ExecutePbxCommand returns %s", ok ? u"OK" : u"Error");
    if (!ok) switch_back();
    SetPbxState(kPbxIdle);
    return ok ? 0 : LINEERR_OPERATIONFAILED;
}

LONG PbxRun::step(std::size_t& i) {
    const WCHAR c = command_[i];
    if (c == u'W' || c == u'w') return tone_wait(de::kDialTone);
    if (c != u'^') return AddPendingDigit(pending_, c) ? 0 : LINEERR_OPERATIONFAILED;
    const WCHAR what = command_[i + 1];
    // Going on would put i on the terminator, and the loop's own increment would then carry it
    // past the end of the string.
    if (what == 0) return 0;  // a "^" at the end stands for nothing
    ++i;
    switch (what) {
        case u'C':
        case u'c':
            return tone_wait(de::kConfirmationTone);
        case u'B':
            return progress_wait(kDetectBusy, de::kBusy);
        case u'V':
            return progress_wait(kDetectOff, de::kVoice);
        case u'R':
            return ring_wait();
        case u'H':
            // i stands on the "H" by now. The second character is read only when the first is "^",
            // so the look ahead stops at the terminator.
            return hang_up(command_[i + 1] == u'^' && command_[i + 2] == u'R');
        case u'P':
            return set_on_line();
        case u'X':
            return add_argument();
        default:
            return 0;  // both characters are skipped
    }
}

// Used for both tones, with the same detection; only the awaited event code differs. A failure
// after the flush is reported as a missing dial tone, a failed flush as a failed operation.
LONG PbxRun::tone_wait(DWORD code) {
    if (!FlushDigits(pending_)) return LINEERR_OPERATIONFAILED;
    TheLineData().dial_tone_mode = LINEDIALTONEMODE_NORMAL;
    analysis_on();
    const DWORD seconds = dial_tone_wait_seconds();
    send(dc::kDialToneWait, seconds);
    SetDetectMode(kDetectDialTone);
    send(dc::kDial, dc::kDialDetectDialTone);
    // The host waits a little longer than the device was told to, so that the device's own timeout
    // event can arrive first: with 2 s for the device the wait here is 4 s.
    const LONG got = WaitForEvent(code, seconds + kToneWaitExtraSeconds);
    // Detection and analysis are undone before the result is looked at, so both outcomes leave the
    // line as it was before the wait.
    call_progress_off();
    analysis_off();
    return got == 0 ? 0 : LINEERR_DIALDIALTONE;
}

LONG PbxRun::progress_wait(DWORD detect_mode, DWORD code) {
    if (!FlushDigits(pending_)) return LINEERR_OPERATIONFAILED;
    analysis_on();
    SetDetectMode(detect_mode);
    send(dc::kDial, dc::kDialDetectAfterDialing);
    // The waiting state covers only the wait itself. It is put back to executing at once, since
    // more steps may follow.
    SetPbxState(kPbxWaitingForEvent);
    const LONG got = WaitForEvent(code, kPbxEventWaitSeconds);
    SetPbxState(kPbxExecuting);
    call_progress_off();
    analysis_off();
    return got == 0 ? 0 : LINEERR_OPERATIONFAILED;
}

// Nothing is detected or switched for a ring, so unlike the other waits this one has nothing to
// undo.
LONG PbxRun::ring_wait() {
    if (!FlushDigits(pending_)) return LINEERR_OPERATIONFAILED;
    SetPbxState(kPbxWaitingForEvent);
    const LONG got = WaitForEvent(de::kRing, kPbxEventWaitSeconds);
    SetPbxState(kPbxExecuting);
    return got == 0 ? 0 : LINEERR_OPERATIONFAILED;
}

LONG PbxRun::hang_up(bool ring_follows) {
    if (!FlushDigits(pending_)) return LINEERR_OPERATIONFAILED;
    // Whoever waits for the end of dialing is released before the line is hung up.
    if (const HANDLE done = DialingDoneEvent()) SetEvent(done);
    HangUpLine(false);
    if (!ring_follows) FullDrop(0, false);
    return 0;
}

LONG PbxRun::set_on_line() {
    if (!FlushDigits(pending_)) return LINEERR_OPERATIONFAILED;
    SetSwitching(kSetOnLine, 0);
    return 0;
}

LONG PbxRun::add_argument() {
    // The argument is not interpreted: a "W" or "^" in it joins the digits instead of starting a
    // wait or a command.
    for (const WCHAR* a = argument_; *a; ++a)
        if (!AddPendingDigit(pending_, *a)) return LINEERR_OPERATIONFAILED;
    return 0;
}

// Digits still pending are dropped with the run. The switching goes back first, because going idle
// may sleep and start call progress.
LONG PbxRun::fail(LONG result) {
    switch_back();
    SetPbxState(kPbxIdle);
    return result;
}

void PbxRun::switch_back() {
    if (TheLineData().switching != switching_at_start_) SetSwitching(switching_at_start_, 0);
}

void PbxRun::analysis_on() {
    // The answer is kept for analysis_off, so that the switch back matches what was done here even
    // if availability changes during the wait.
    analysis_made_ = LineAnalysisAvailable();
    if (!analysis_made_) return;
    switching_before_analysis_ = TheLineData().switching;
    SetSwitching(dc::kSwitch122, 0);
}

void PbxRun::analysis_off() {
    if (analysis_made_) SetSwitching(switching_before_analysis_, 0);
    analysis_made_ = false;
}

}  // namespace

bool FlushDigits(PendingDigits& pending) {
    if (pending.count == 0) return true;
    WCHAR wide[kPendingDigitMax + 2] = {};
    // The digits carry no terminator, hence the copy by count. The 40 places hold 38 digits, the
    // ";" and the terminator.
    StrCopyN(wide, kPendingDigitMax + 1, pending.digits, pending.count);
    StrAppend(wide, kPendingDigitMax + 2, u";");
    // Emptied before the sending, so digits of a failed dial command are not sent a second time.
    pending.count = 0;
    // A digit outside ASCII may take several bytes in the ANSI code page.
    char text[(kPendingDigitMax + 2) * 4];
    if (!ToNarrow(text, wide, sizeof text)) {
        LogLine(u"!FlushDigits: the digits do not convert");
        return false;
    }
    std::size_t length = 0;
    while (text[length]) ++length;
    // The terminator counts: "!*725551234;" has 12 characters and goes out with 13.
    return SendDialDigits(text, static_cast<DWORD>(length + 1), 0) == 0;
}

bool AddPendingDigit(PendingDigits& pending, WCHAR digit) {
    // The flush comes with the 39th digit, not the 38th, so a run of exactly 38 still goes out as
    // one command. If it fails, the new digit is not added.
    if (pending.count == kPendingDigitMax && !FlushDigits(pending)) return false;
    pending.digits[pending.count++] = digit;
    return true;
}

LONG ExecutePbxCommand(const WCHAR* command, const WCHAR* argument, DWORD digit_duration) {
    return PbxRun(command, argument).run(digit_duration);
}

void SetPbxState(DWORD state) {
    ATSPLineData& line = TheLineData();
    if (state == kPbxIdle) {
        LogLine(u" === ExecutePbxCommand: Need to Re-Activate call-progress ? ===");
        if (line.active && line.active->state == LINECALLSTATE_CONNECTED) {
            ProviderSleep(kReactivateDelayMs);
            // Looked up again because the Active call may have ended or changed during the sleep.
            // The state is still not idle then, as it is written last.
            if (line.active && line.active->state == LINECALLSTATE_CONNECTED) {
                call_progress_on(line.active);
                LogLine(u" === ExecutePbxCommand: YES: Re-Activate call-progress ! ===");
            }
        }
    }
    line.pbx_state = state;
}

void RestoreCallProgress() {
    ATSPLineData& line = TheLineData();
    const auto connected = [](const ATSPCallData* call) {
        return call && call->state == LINECALLSTATE_CONNECTED;
    };
    // At any other switching the line has been moved on already and is left alone.
    if (!(connected(line.active) || connected(line.conf)) || line.switching != dc::kSwitch122)
        return;
    LogLine(u" ***$$$ ExecutePbxCommand: YES: Restore call-progress... $$$***");
    SetSwitching(kRestoredSwitching, 0);
    // The Active call decides the detect mode when both calls are connected; Conf counts only
    // without a connected Active call.
    call_progress_on(connected(line.active) ? line.active : line.conf);
    LogLine(u" ***$$$ ExecutePbxCommand: YES: Restore call-progress ! $$$***");
}

}  // namespace mv::tsp
