// What a call is given from TAPI's structures and from the dialing rules:
// its dial timing, its texts, the destination of the `Active` call, and the
// tests of a call that pick the variants of the PBX commands. The caller
// holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/wide/wide.h"
#include "tsp/line_data.h"

namespace mv::tsp {

// Bounds of the dial timing, in milliseconds.
inline constexpr DWORD kDialPauseMin = 1000;
inline constexpr DWORD kDialPauseMax = 255000;
inline constexpr DWORD kDialSpeedMin = 50;
inline constexpr DWORD kDialSpeedMax = 255;
inline constexpr DWORD kDialToneWaitMin = 2000;
inline constexpr DWORD kDialToneWaitMax = 255000;

// The dial timing of a call from LINEDIALPARAMS (or none): a value of 0, or
// no parameters, takes the setting ("Wait When dialing comma(Pause)", "Wait
// When dialing DTMF", the line's "DialToneTimeout" in seconds); given values
// and settings alike are held within the bounds above.
void SetCallTiming(ATSPCallData* call, const LINEDIALPARAMS* params);

// The displayable address, called party and comment of a call from
// LINECALLPARAMS, each where its size and offset are nonzero and the text
// lies inside the structure; cut to its field. The texts are wide on the
// NT family, ANSI on Windows 95 and 98.
void SetCallTexts(ATSPCallData* call, const LINECALLPARAMS* params);

// The destination of the `Active` call: the number with the location's
// dialing-mode letter in front (TSPI above 1.3, when it has none) and every
// "-" made ","; the displayable address, when still empty, is the number
// without a leading "T" or "P". Null empties both.
void SetActiveAddress(const WCHAR* number);

// Whether the call was dialed to an outside line: its destination, past
// leading "P", "T" and blanks, begins with the current location's outside
// or long-distance prefix.
bool IsExternalCall(int log, const ATSPCallData* call);
// Whether the call is CONNECTED or CONFERENCED.
bool IsAnswered(int log, const ATSPCallData* call);

// The per-second countdowns of the calls (the one-second tick runs it):
// a call whose countdown runs out is dropped; one held is tried again the
// next second. Nothing runs while a PBX command runs.
void CallTick();

}  // namespace mv::tsp
