// The PBX command language: hold, transfer, conference, park, pickup and
// forwarding on an analogue line behind a PBX are done by dialing. A command
// string (a PBX definition's text, or a number to dial) runs step by step
// (ExecutePbxCommand): runs of digits go to the hidden application's
// dial-string interpreter as one dial command each, and the command
// characters between them wait for a device event or act on the line:
//
//   W w     wait for dial tone (104) for the dial-tone wait + 2 s
//   ^C ^c   the same for the confirmation tone (113)
//   ^B      wait 60 s for busy (107), call progress on
//   ^V      wait 60 s for voice (108), call progress on
//   ^R      wait 60 s for a ring (118)
//   ^H      hang up; then, unless ^R follows, every call becomes IDLE
//   ^P      the telephone set on the line (26)
//   ^X      the argument (a number) joins the digits
//   ^ + any other character: both are skipped
//   any other character: a digit, sent unchanged
//
// The waits for tones switch the line to analysis (122) where the device
// analyses it and back afterwards. While a command runs the PBX command
// state is not idle: the call-control requests refuse, the call tick and
// the hang-up countdown pause and hook events end no call.
//
// The caller holds the provider lock; the waits let go of it.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

enum PbxCommandState : DWORD {
    kPbxIdle = 0,
    kPbxExecuting = 1,
    kPbxWaitingForEvent = 2,
};

// The digits that one dial command carries at most, before the ";" and the
// terminator that the flush adds. A longer run goes out in several.
inline constexpr std::size_t kPendingDigitMax = 38;
// The waits of ^B, ^V and ^R, and what a tone wait adds to the dial-tone wait.
inline constexpr DWORD kPbxEventWaitSeconds = 60;
inline constexpr DWORD kToneWaitExtraSeconds = 2;

struct PendingDigits {
    WCHAR digits[kPendingDigitMax];
    std::size_t count = 0;
};

// Sends the pending digits with ";" (command 4240, the length with the
// terminator as parameter) and empties them. Nothing pending is success;
// otherwise true when the hidden application answered 0.
bool FlushDigits(PendingDigits& pending);
// Adds a digit; a full buffer is flushed first. False when that flush failed.
bool AddPendingDigit(PendingDigits& pending, WCHAR digit);

// Runs a command string with its argument (either may be null). The digit
// duration goes to the device before DTMF digits (0: the `Active` call's).
// Answers 0, or the failure result of the step that failed
// (LINEERR_DIALDIALTONE when no dial tone or confirmation came,
// LINEERR_OPERATIONFAILED otherwise); every failure gives the switching
// back and leaves the PBX command state idle.
LONG ExecutePbxCommand(const WCHAR* command, const WCHAR* argument, DWORD digit_duration);

// Sets the PBX command state; back to idle, a CONNECTED `Active` call has its
// call progress turned on again.
void SetPbxState(DWORD state);

// After an action that sent a PBX command: with a CONNECTED `Active` or
// `Conf` call while the line is switched for analysis (122), the line goes
// to the set and computer (106) with call progress on.
void RestoreCallProgress();

}  // namespace mv::tsp
