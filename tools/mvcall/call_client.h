// The first call as a client of the hidden application sees it: attached to
// the PSTN event record, registered and holding the device, it waits for the
// line to ring with a caller ID, answers by switching the set and the
// computer onto the line (as the TAPI provider does), waits for a digit
// pressed on the set, hangs up and lets the device go. Every step and every
// event read is printed as one line, as it happens.
//
// Events are read by a thread of their own, so that the record is read off
// while a request to the hidden window is being carried out; each wait has a
// limit, so the call never hangs on a step that does not come.
#pragma once

#include <cstdio>
#include <string>

#include "platform/core/win_types.h"

namespace mv::tools {

struct CallOptions {
    DWORD step_timeout_ms = 20000;   // the longest wait for one step
    bool wait_for_caller_id = true;  // answer after the caller ID, else after the first ring
    std::FILE* out = stdout;
};

// Runs the call; 0 when every step happened, else 1 (the line that says
// which step did not happen is printed).
int run_first_call(const CallOptions& options);

// The name of an event code for the printed lines ("RING", "DTMF" ...), an
// empty text for codes without one.
const char* event_name(DWORD code);

// The character of a DTMF digit value of events 64 and 95 (10-13 A-D, 14 *,
// 15 #), '?' outside 0..15.
char dtmf_character(DWORD value);

}  // namespace mv::tools
