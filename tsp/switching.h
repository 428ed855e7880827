// The switching command: which of the telephone set, the computer and the
// line are joined (the commands 10 to 122 that end in 0xA). The line object
// keeps the current one (58 at rest) with the line-in-use flag: 26, 74, 90,
// 106 and 122 take the line, 10, 42 and 58 release it.
//
// Analysis (122) mutes the audio to the line, and with "Mute Wave-Out while
// analyzing" the wave-out volume too, which every other switching gives
// back with the mutes lifted. On a device of a family other than 8 whose
// version is 45 or above, 26 is carried out as the media terminal mode (or
// as 106 when the mode cannot be applied) and is kept as the current one.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

LONG SetSwitching(DWORD command, LONG default_result);

// Whether the device analyses the line (122): a family other than 8 with
// a version byte above 44.
bool LineAnalysisAvailable();
// The switching of a call being dialed: 122 where the line is analysed,
// else 26 (the telephone set on the line).
DWORD DialingSwitching();

// Lifts the audio mutes that are on (43, 75), sent as they are.
void LiftAudioMutes();
// With "Mute Wave-Out while analyzing": a wave-out volume muted for analysis
// is given back (247 with the saved volume).
void RestoreWaveOutVolume();

}  // namespace mv::tsp
