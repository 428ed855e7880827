/*
 * Gathers the tests and small steps that the call entry points chain together. Tests returning
 * LONG give 0 to go on or the error code to return at once, while the bool and pointer ones leave
 * the choice of code to the caller. New calls are first taken into a slot and then given their
 * parameters.
 */
#include "tsp/call_control_checks.h"

#include "common/device_caps.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/dial_text.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

constexpr DWORD kCallControlCaps = CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_ANALIZE_LINE;
constexpr DWORD kDialCaps = CAPS_CAN_DIAL_DTMF | CAPS_CAN_DIAL_PULSE;

}  // namespace

LONG RefuseCall(const WCHAR* entry, const WCHAR* text, LONG code) {
    LogLineF(u"!%s: Exiting line (%s)", entry, text);
    return code;
}

bool PbxCommandRuns() {
    if (TheLineData().pbx_state == 0) return false;
    LogLine(u"!Executing previous command !");
    return true;
}

LONG CheckBusyAndService() {
    if (PbxCommandRuns()) return LINEERR_OPERATIONUNAVAIL;
    // An out-of-service line is reported only when no command is running.
    if (!TheLineData().in_service) return LINEERR_INVALLINESTATE;
    return 0;
}

bool CanControlCalls(bool pbx) {
    const DWORD caps = TheLineData().capabilities;
    // All three control bits are required, but either dialing method is enough.
    if ((caps & kCallControlCaps) != kCallControlCaps || (caps & kDialCaps) == 0) return false;
    return !pbx || (caps & CAPS_CAN_FLASH_OFF_HOOK) != 0;
}

LONG CheckDialString(const WCHAR* entry, const WCHAR* number) {
    const LONG result = ValidateDialString(number);
    return result == 0 ? 0 : RefuseCall(entry, u"ADRESSCHECKED", result);
}

bool IsHeldState(DWORD state) {
    return state == LINECALLSTATE_ONHOLD || state == LINECALLSTATE_ONHOLDPENDCONF ||
           state == LINECALLSTATE_ONHOLDPENDTRANSFER;
}

const WCHAR* UsableSlot(const PbxDefinition& pbx, int slot) {
    return UsablePbxCommand(pbx.slots[slot]) ? pbx.slots[slot] : nullptr;
}

const WCHAR* PlainOrExternal(const PbxDefinition& pbx, const ATSPCallData* call, int plain,
                             int external) {
    // A null call counts as not external. An unusable external command falls through to the plain
    // one instead of failing.
    if (call && IsExternalCall(0, call))
        if (const WCHAR* command = UsableSlot(pbx, external)) return command;
    return UsableSlot(pbx, plain);
}

ATSPCallData* TakeNewCall(int slot, HTAPICALL htCall, LPHDRVCALL lphdCall, DWORD origin,
                          DWORD reason) {
    // The slot is resolved first, so a slot without a place takes no call object. Its former
    // pointer is overwritten, not freed.
    ATSPCallData** place = SlotOf(slot);
    if (!place) return nullptr;
    ATSPCallData* call = AllocCall(htCall, origin, reason);
    if (!call) return nullptr;
    *place = call;
    if (lphdCall) *lphdCall = CallHandle(call);
    return call;
}

void ApplyCallParams(ATSPCallData* call, const LINECALLPARAMS* params) {
    // Timing and texts are set even without parameters; a zero media mode leaves the one the call
    // already has.
    SetCallTiming(call, params ? &params->DialParams : nullptr);
    if (params && params->dwMediaMode) call->media_mode = CallMediaMode(params->dwMediaMode);
    SetCallTexts(call, params);
}

}  // namespace mv::tsp
