// The tone lists of the line object: the tones the device watches for
// (the monitor list, command 4320) and the tones it generates (command
// 4321) with the generation timer; and the claim on the end of a
// generation of tones or digits.
//
// A generation runs while the line object's generation word holds its token
// (never 0). Whoever ends it (the tone timer, the end of the digits' action,
// stop dialing) takes the word with an atomic exchange, and only the one that
// found its token there reports LINE_GENERATE, so each generation is
// reported exactly once.
//
// The caller holds the provider lock, except where a function says otherwise.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"

namespace mv::tsp {

// The entries one command 4320 carries (its 512 bytes of data).
inline constexpr std::size_t kMonitorEntriesPerCommand = 21;

// Empties the monitor list; when it held entries the device is told with
// command 4320 without data. LINEERR_NODRIVER without the link, else 0.
LONG ZeroMonitorList();
// Puts `count` entries under `list_id` in place of those the list held
// under it (the others keep their order), and sends the whole list with
// command 4320. No entries (or none given) remove the list's entries. A list
// that would hold more than one command carries is refused with
// LINEERR_RESOURCEUNAVAIL and stays as it was; LINEERR_NODRIVER without the
// link. 0 otherwise.
LONG UpdateMonitorList(DWORD list_id, const LINEMONITORTONE* entries, DWORD count);

// A new generation with TAPI's end-to-end ID; answers its token.
LONG BeginGeneration(DWORD end_to_end_id);
// Takes the end of whatever generation runs: true when one ran. The caller
// then reports it with the end-to-end ID, which it clears.
bool EndGeneration();
// Takes the end of the generation of `token` only: true when it still ran.
// Safe without the provider lock.
bool EndGenerationOf(LONG token);

// Starts the one-shot timer that ends the tone generation of `token` after
// `ms` (its callback runs on the multimedia timer thread); false when the
// timer could not be set.
bool StartToneTimer(DWORD ms, LONG token);
// Ends the one-shot timer of a tone generation, when one runs. A callback
// that runs already finds its generation ended.
void KillToneTimer();
// Whether the timer's callback runs now. Safe without the provider lock.
bool ToneTimerCallbackRuns();

}  // namespace mv::tsp
