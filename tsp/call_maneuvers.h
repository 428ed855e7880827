// The line's maneuvers between a talking call and a held one: swapping
// them, taking the held call back and cancelling a conference. Each picks
// the PBX command that fits the held call's state and the call's kind
// (external or not, answered or not) from the current location's PBX
// definition, and runs its delayed action (302, 301, 326) at once on the
// calling thread, which returns only after the command ran.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "tsp/line_data.h"
#include "tsp/pbx_definition.h"

namespace mv::tsp {

// A command that can be used: not empty and not "DISABLED" (any case).
bool UsablePbxCommand(const WCHAR* command);
// Loads the current location's PBX definition and answers a copy.
PbxDefinition LoadLocationPbx();

// Each answers the request ID or a LINEERR code.
LONG SwapCalls(ATSPCallData* call, DWORD held_state, DRV_REQUESTID request);
LONG UnholdCalls(ATSPCallData* call, DWORD held_state, DRV_REQUESTID request, bool dropping);
LONG CancelConf(ATSPCallData* call, DRV_REQUESTID request, bool dropping);

}  // namespace mv::tsp
