// The idle switching: where the telephone set belongs while no call is
// active. With the set on the line (58) it rings from the line and dials
// out on it; with the set on the computer (10) it serves the IP line. Pure.
#pragma once

#include "hidden/calls/hook_decision.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

// The switching command for the holders of the device. Without a usable
// PSTN line it is always 10.
DWORD idle_switching_command(const Holders& holders, bool pstn_line_usable,
                             DWORD default_switching);

}  // namespace mv::hidden
