// The dial-string interpreter: turns a dial string ("9,5551234", "!12",
// "P12W34;") into dial sub-codes of device command 140 and the waits
// between them.
//
//   0-9            a digit (a pulse digit, sub-code + 16, in pulse mode)
//   * # A-D        10, 11, 12-15 (either case); skipped in pulse mode
//   !              hook flash (26)
//   @              sub-code 29
//   , -            a pause
//   P p / T t      pulse mode on / off
//   W w            wait up to 4 s for the dial tone; without it the call
//                  attempt ends
//   ;              at the end: no detection after dialling (no 31)
// Anything else is skipped.
//
// After a digit the wait is the DTMF duration twice plus 5 ms; after a flash
// the wait before it, the flash and the wait after it plus 5 ms. The string
// stops as soon as the dialling flag is cleared (a hang-up, command 4249),
// checked before and after every character.
//
// The interpreter runs on the thread that asked for the string; the line it
// dials on supplies the commands, the waits and the events.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

// The dial timing in milliseconds.
struct DialTiming {
    DWORD dtmf_duration = 95;
    DWORD pause = 2000;
    DWORD flash_length = 700;
    DWORD wait_before_flash = 10;
    DWORD wait_after_flash = 700;
};

class DialLine {
  public:
    virtual ~DialLine() = default;
    // Device command 140 with the sub-code.
    virtual void dial(DWORD subcode) = 0;
    virtual void wait(DWORD ms) = 0;
    virtual bool dialling() const = 0;
    virtual void set_dialling(bool on) = 0;
    // The code of the last device event, and forgetting it.
    virtual DWORD last_event() const = 0;
    virtual void forget_last_event() = 0;
    // No dial tone came after 'W': the detection time-out event is written
    // for the clients unless the device sent it, and the line is hung up.
    virtual void no_dial_tone(bool timeout_came) = 0;
};

// Results of a dial string.
inline constexpr DWORD kDialDone = 0;
inline constexpr DWORD kDialFailed = 256;

// The checks for the dial tone after 'W': every 200 ms, at most 20 times.
inline constexpr DWORD kDialToneCheckMs = 200;
inline constexpr int kDialToneChecks = 20;
// The wait after the last character.
inline constexpr DWORD kDialTailMs = 30;

// Dials `text`; with `end_analysis` the device is told to analyse the line
// after dialling (sub-code 31) unless the text ends with ';'.
DWORD interpret_dial_string(const std::string& text, bool end_analysis, const DialTiming& timing,
                            DialLine& line);

}  // namespace mv::hidden
