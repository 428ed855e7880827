/*
 * Walks the dial string one character at a time and turns it into calls on the DialLine: a
 * sub-code with its wait, a pause, a change of pulse mode or a wait for the dial tone. The
 * dialling flag on the line is shared with whoever hangs up: it is set at the start, polled around
 * each character and cleared at a normal end or a failed 'W'.
 */
#include "hidden/calls/dial_string.h"

#include <optional>

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/dtmf_digits.h"
#include "hidden/log/hide_log.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;

// Waits for the dial tone after 'W'; true when it came.
bool wait_for_dial_tone(DialLine& line) {
    // An event left over from before 'W' would otherwise pass for the answer to this detection.
    line.forget_last_event();
    line.dial(dc::kDialDetectDialTone);
    DWORD seen = 0;
    for (int i = 0; i < kDialToneChecks; ++i) {
        line.wait(kDialToneCheckMs);
        seen = line.last_event();
        if (seen == device_event::kDialTone || seen == device_event::kDetectionTimeout) break;
    }
    // Reached on a tone, a time-out or 20 silent checks alike, so detection does not stay on while
    // the string goes on.
    line.dial(dc::kDialStopDetection);
    if (seen == device_event::kDialTone) return true;
    line.no_dial_tone(seen == device_event::kDetectionTimeout);
    return false;
}

// The DTMF sub-code of a key character; '.' is not a dial character here.
std::optional<DWORD> key_subcode(char c) {
    if (c == '.') return std::nullopt;
    return dial_subcode_for_char(c);
}

}  // namespace

DWORD interpret_dial_string(const std::string& text, bool end_analysis, const DialTiming& timing,
                            DialLine& line) {
    line.set_dialling(true);
    bool pulse = false;
    const DWORD digit_wait = timing.dtmf_duration * 2 + 5;
    for (const char c : text) {
        if (!line.dialling()) {
            hide_log(" XXXXXX Hanging up while dialing XXXXXX");
            return kDialDone;
        }
        std::optional<DWORD> subcode;
        DWORD wait = digit_wait;
        if (c >= '0' && c <= '9') {
            // The dereference relies on both lookups having a sub-code for '0' to '9'; '1' gives
            // 17 in pulse mode and 1 otherwise.
            subcode = pulse ? *pulse_subcode_for_char(c) : *key_subcode(c);
        } else if (c == '!') {
            subcode = dc::kDialHookFlash;
            // With the default timing 10 + 700 + 700 + 5 = 1415 ms.
            wait = timing.wait_before_flash + timing.flash_length + timing.wait_after_flash + 5;
        } else if (c == '@') {
            subcode = dc::kDialAt;
        } else if (c == ',' || c == '-') {
            line.wait(timing.pause);
        } else if (c == 'P' || c == 'p') {
            pulse = true;
        } else if (c == 'T' || c == 't') {
            pulse = false;
        } else if (c == 'W' || c == 'w') {
            if (!wait_for_dial_tone(line)) {
                line.set_dialling(false);
                return kDialFailed;
            }
        } else if (!pulse) {
            subcode = key_subcode(c);
        }
        if (subcode) {
            line.dial(*subcode);
            line.wait(wait);
        }
        // Catches a hang-up during the wait. It returns kDialDone, not kDialFailed, and skips the
        // tail wait and the detection.
        if (!line.dialling()) {
            hide_log(" XXXXXX Hanging up while dialing XXXXXX");
            return kDialDone;
        }
    }
    line.wait(kDialTailMs);
    // The empty test must come first, since back() on an empty string is undefined.
    if (end_analysis && (text.empty() || text.back() != ';'))
        line.dial(dc::kDialDetectAfterDialing);
    line.set_dialling(false);
    return kDialDone;
}

}  // namespace mv::hidden
