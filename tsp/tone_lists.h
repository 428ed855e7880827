// The tone lists of the line object: the tones the device watches for
// (the monitor list, command 4320) and the tones it generates (command
// 4321) with the generation timer. The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

// Empties the monitor list; when it held entries the device is told with
// command 4320 without data. LINEERR_NODRIVER without the link, else 0.
LONG ZeroMonitorList();
// Ends the one-shot timer of a tone generation, when one runs.
void KillToneTimer();

}  // namespace mv::tsp
