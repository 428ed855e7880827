// What the call-control entry points share: their checks in the order each
// entry point lists them, the logged refusal, and the taking of new calls.
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/tapi/tspi.h"
#include "platform/wide/wide.h"
#include "tsp/line_data.h"
#include "tsp/pbx_definition.h"

namespace mv::tsp {

// Logs "!<entry>: Exiting line (<text>)" and answers the code.
LONG RefuseCall(const WCHAR* entry, const WCHAR* text, LONG code);

// B: a PBX command runs ("!Executing previous command !").
bool PbxCommandRuns();
// B and S together: 0, or the refusal.
LONG CheckBusyAndService();
// C: the device can control the line, analyse it and dial; `pbx` also asks
// for the flash.
bool CanControlCalls(bool pbx);
// D: 0, or the dial string's refusal logged as ADRESSCHECKED.
LONG CheckDialString(const WCHAR* entry, const WCHAR* number);

// Whether a call is one of the held states (ONHOLD, ONHOLDPENDCONF,
// ONHOLDPENDTRANSFER).
bool IsHeldState(DWORD state);

// The PBX command of a slot when it is usable, else null.
const WCHAR* UsableSlot(const PbxDefinition& pbx, int slot);
// The external variant for an external call when it is usable, else the
// plain command when that is usable, else null.
const WCHAR* PlainOrExternal(const PbxDefinition& pbx, const ATSPCallData* call, int plain,
                             int external);

// A new call of TAPI's handle put into a slot, with its handle for TAPI;
// null when all ten call objects are in use.
ATSPCallData* TakeNewCall(int slot, HTAPICALL htCall, LPHDRVCALL lphdCall, DWORD origin,
                          DWORD reason);
// Timing, media mode and texts of a new call from the call parameters.
void ApplyCallParams(ATSPCallData* call, const LINECALLPARAMS* params);

}  // namespace mv::tsp
