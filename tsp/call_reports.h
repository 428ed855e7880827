// Reporting calls to TAPI: the line messages, the call states with their
// NUMCALLS notices, the state setters of the named slots and the names of
// the call states in the log. The event procedures are called with the
// provider lock held; TAPI may call back into the provider on the same
// thread.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "platform/wide/wide.h"
#include "tsp/line_data.h"

namespace mv::tsp {

// A message through the line event procedure for TAPI's line handle; false
// when the line has no event procedure.
bool SendLineEvent(HTAPICALL htCall, DWORD message, DWORD_PTR param1 = 0, DWORD_PTR param2 = 0,
                   DWORD_PTR param3 = 0);

// LINE_CALLSTATE for TAPI's call handle (nothing for handle 0), followed by
// the NUMCALLS notices after IDLE, OFFERING, DIALTONE, CONNECTED, ONHOLD,
// ONHOLDPENDCONF and ONHOLDPENDTRANSFER. Without a line event procedure
// nothing is reported; a state of 0 or IDLE then frees `Active`. `log` 0
// keeps the log lines out.
void ReportCallState(int log, HTAPICALL htCall, DWORD state, DWORD mode, DWORD media_mode);
// LINE_ADDRESSSTATE and LINE_LINEDEVSTATE with NUMCALLS, each when its mask
// asks for it.
void ReportNumCalls();
// The same for any address state and line-device state, each logged.
void ReportLineStates(DWORD address_state, const WCHAR* address_log, DWORD line_state,
                      const WCHAR* line_log);

// The state setters: store the state and mode of the call in the slot and
// report it; nothing when the slot is empty. Setting `Active` also clears its
// countdown, turns call progress on for a CONNECTED call (after 50 ms) and
// puts the switching back to rest for an IDLE one.
void SetActiveState(DWORD state, DWORD mode = 0);
void SetConsultState(DWORD state, DWORD mode = 0);
void SetConfState(DWORD state, DWORD mode = 0);
// The media mode of the `Active` call (as it is given).
void SetActiveMediaMode(DWORD media_mode);

// "IDLE", "OFFERING", ... by the highest set bit; "0" for 0; "UNKNOWN" for
// UNKNOWN and anything past it.
const WCHAR* CallStateName(DWORD state);

}  // namespace mv::tsp
