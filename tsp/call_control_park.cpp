// Parking, unparking and picking up calls, and forwarding the line.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control.h"
#include "tsp/call_control_checks.h"
#include "tsp/call_maneuvers.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// Parks and unparks calls, picks up ringing ones and sets or cancels forwarding, each by
// scheduling a command from the location's PBX definition. Parking works on the connected active
// call. Unparking, picking up and forwarding with a consultation first take a new call into a
// slot, and must free it again if scheduling fails. The helpers below fill the caller's park
// address, read the destination out of a forward list and do that clean-up. The guard is held
// throughout, since slots are tested and then filled.
constexpr const WCHAR* kPark = u"TSPI_linePark";
constexpr const WCHAR* kUnpark = u"TSPI_lineUnpark";
constexpr const WCHAR* kPickup = u"TSPI_linePickup";
constexpr const WCHAR* kForward = u"TSPI_lineForward";
constexpr DWORD kVarStringFixed = sizeof(VARSTRING);

// The park address of a non-directed park: the "NonDirParkTarget" text as
// ASCII after the fixed part. 0 when there was room for the fixed part
// only, else the refusal or 1 when it was written.
LONG write_park_address(const PbxDefinition& pbx, LPVARSTRING out) {
    // dwTotalSize is the caller's promise of room. Below the fixed part not even the size fields
    // may be written.
    if (!out || out->dwTotalSize < kVarStringFixed)
        return RefuseCall(kPark, u"STRUCTURETOOSMALL", LINEERR_STRUCTURETOOSMALL);
    const WCHAR* target = pbx.slots[kPbxNonDirParkTarget];
    const DWORD length = static_cast<DWORD>(StrLen(target));
    out->dwStringFormat = STRINGFORMAT_ASCII;
    out->dwUsedSize = kVarStringFixed;
    // Set before the room is compared, so a refused caller can read how much to allocate. With a
    // 24-byte fixed part and the target "701", 24 + 3 + 1 = 28 bytes are needed: a total of 24
    // returns 0, 25 to 27 are refused and 28 is enough.
    out->dwNeededSize = kVarStringFixed + length + 1;
    if (out->dwTotalSize == kVarStringFixed) return 0;
    if (out->dwTotalSize < out->dwNeededSize)
        return RefuseCall(kPark, u"STRUCTURETOOSMALL", LINEERR_STRUCTURETOOSMALL);
    char* text = reinterpret_cast<char*>(out) + kVarStringFixed;
    // The text is declared as ASCII, so a character from 0x80 up becomes '?' instead of being cut
    // to its low byte. It stays one byte per character, which the needed size relies on.
    for (DWORD i = 0; i < length; ++i)
        text[i] = static_cast<char>(target[i] < 0x80 ? target[i] : '?');
    text[length] = 0;
    out->dwStringSize = length + 1;
    out->dwStringOffset = kVarStringFixed;
    out->dwUsedSize = out->dwNeededSize;
    return 1;
}

// The destination of a forward entry, as far as it lies inside the list and
// fits the line's room; empty when it has none.
void forward_destination(const LINEFORWARDLIST* list, const LINEFORWARD& entry, WCHAR* out,
                         std::size_t capacity) {
    out[0] = 0;
    const DWORD total = list->dwTotalSize;
    // The size and offset come from the caller. Rejecting an offset at or past the end also keeps
    // the subtraction below from wrapping around.
    if (entry.dwDestAddressSize < sizeof(WCHAR) || entry.dwDestAddressOffset >= total) return;
    // Cuts a text that runs past the list. With a total of 100, an offset of 90 and a size of 40,
    // only 10 bytes are read, which is 5 characters.
    const DWORD bytes = std::min(entry.dwDestAddressSize, total - entry.dwDestAddressOffset);
    const auto* text = reinterpret_cast<const BYTE*>(list) + entry.dwDestAddressOffset;
    // One place is kept for the terminating zero, so a longer destination is shortened to capacity
    // - 1 characters.
    const std::size_t chars = std::min<std::size_t>(bytes / sizeof(WCHAR), capacity - 1);
    std::size_t n = 0;
    for (; n < chars; ++n) {
        WCHAR c;
        // Copied bytewise because the offset may be odd, and a WCHAR must not be read directly
        // from an unaligned address.
        std::memcpy(&c, text + n * sizeof(WCHAR), sizeof c);
        if (c == 0) break;
        out[n] = c;
    }
    out[n] = 0;
}

// Shared by unpark and pickup. The handle is tested first, so a wrong one is reported as such even
// while the provider is busy. The line has a single address, number 0.
LONG check_line(HDRVLINE hdLine, DWORD address_id, const WCHAR* entry) {
    if (!IsLineHandle(hdLine))
        return RefuseCall(entry, u"INVALLINEHANDLE", LINEERR_INVALLINEHANDLE);
    if (const LONG refused = CheckBusyAndService()) return refused;
    if (address_id != 0) return RefuseCall(entry, u"INVALADDRESSID", LINEERR_INVALADDRESSID);
    return 0;
}

// A new call in a slot with its command, or the call freed again.
LONG schedule_new_call(const WCHAR* entry, int slot, LONG code, DRV_REQUESTID request,
                       const WCHAR* command, const WCHAR* argument) {
    // A command missing from the PBX definition arrives here as null and is treated like a failed
    // schedule, so both ways free the slot. The caller must have taken that slot just before.
    const LONG result =
        command ? ScheduleRequest(code, request, command, argument) : LINEERR_OPERATIONUNAVAIL;
    if (result < 0) {
        FreeCallSlot(slot);
        LogLineF(u"!%s: Exiting line (ERROR %ld)", entry, static_cast<long>(result));
    }
    return result;
}

}  // namespace

// Parks the active call, at a given address or at the PBX's fixed one. It must be connected and
// the only call; a held second call is enough for a refusal.
LONG LinePark(DRV_REQUESTID request, HDRVCALL hdCall, DWORD mode, const WCHAR* directed,
              LPVARSTRING non_directed) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_linePark");
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call || call != line.active)
        return RefuseCall(kPark, u"INVALCALLHANDLE", LINEERR_INVALCALLHANDLE);
    if (const LONG refused = CheckBusyAndService()) return refused;
    if (call->state != LINECALLSTATE_CONNECTED)
        return RefuseCall(kPark, u"Regular) (INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    if (CountCalls(0) != 1)
        return RefuseCall(kPark, u"OPERATIONUNAVAIL - too many calls", LINEERR_OPERATIONUNAVAIL);
    if (!CanControlCalls(true))
        return RefuseCall(kPark, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    const PbxDefinition pbx = LoadLocationPbx();
    // Only this mode looks at the directed address, so a non-directed park may carry anything
    // there.
    if (mode == LINEPARKMODE_DIRECTED) {
        if (const LONG refused = CheckDialString(kPark, directed)) return refused;
        const WCHAR* park = UsableSlot(pbx, kPbxDirectedPark);
        if (!park) return RefuseCall(kPark, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
        return ScheduleRequest(kActionDirectedPark, request, park, directed);
    }
    if (mode != LINEPARKMODE_NONDIRECTED)
        return RefuseCall(kPark, u"INVALPARKMODE", LINEERR_INVALPARKMODE);
    const WCHAR* park = UsableSlot(pbx, kPbxNonDirPark);
    if (!park) return RefuseCall(kPark, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    // The address is filled in before the command is scheduled, so a structure that is too small
    // stops the park while the call is still connected. Only 1 goes on: 0 means the caller asked
    // for the size and gets 0 back with nothing scheduled.
    const LONG written = write_park_address(pbx, non_directed);
    if (written <= 0) return written;
    return ScheduleRequest(kActionPark, request, park);
}

// Fetches a parked call into the active slot as a new call. The slot must be free, as there is no
// variant for a waiting call here.
LONG LineUnpark(DRV_REQUESTID request, HDRVLINE hdLine, DWORD address_id, HTAPICALL htCall,
                LPHDRVCALL lphdCall, const WCHAR* destination) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineUnpark");
    if (const LONG refused = check_line(hdLine, address_id, kUnpark)) return refused;
    if (const LONG refused = CheckDialString(kUnpark, destination)) return refused;
    const PbxDefinition pbx = LoadLocationPbx();
    if (line.active) return RefuseCall(kUnpark, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (!TakeNewCall(kSlotActive, htCall, lphdCall, LINECALLORIGIN_EXTERNAL, LINECALLREASON_UNPARK))
        return RefuseCall(kUnpark, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    SetActiveAddress(destination);
    // The PBX command is looked up only now; if there is none, the helper frees the call just
    // taken.
    return schedule_new_call(kUnpark, kSlotActive, kActionUnpark, request,
                             UsableSlot(pbx, kPbxUnpark), destination);
}

// Chooses among three commands. With an active call, the new one goes to the consult slot through
// the call-waiting pickup. On a free line a destination selects PickupFrom, and without one the
// plain Pickup is sent.
LONG LinePickup(DRV_REQUESTID request, HDRVLINE hdLine, DWORD address_id, HTAPICALL htCall,
                LPHDRVCALL lphdCall, const WCHAR* destination, const WCHAR* group_id) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_linePickup");
    if (const LONG refused = check_line(hdLine, address_id, kPickup)) return refused;
    if (group_id && group_id[0] != 0)
        return RefuseCall(kPickup, u"INVALGROUPID", LINEERR_INVALGROUPID);
    if (const LONG refused = CheckDialString(kPickup, destination)) return refused;
    const PbxDefinition pbx = LoadLocationPbx();
    if (line.active) {
        // Both slots are taken, so there is no place for a further call.
        if (line.consult) return RefuseCall(kPickup, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
        if (!TakeNewCall(kSlotConsult, htCall, lphdCall, LINECALLORIGIN_EXTERNAL,
                         LINECALLREASON_PICKUP))
            return RefuseCall(kPickup, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
        // Call waiting needs no address, so the destination is checked above but not sent.
        return schedule_new_call(kPickup, kSlotConsult, kActionPickupWaiting, request,
                                 UsableSlot(pbx, kPbxPickupWaiting), nullptr);
    }
    if (!TakeNewCall(kSlotActive, htCall, lphdCall, LINECALLORIGIN_EXTERNAL, LINECALLREASON_PICKUP))
        return RefuseCall(kPickup, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
    SetActiveAddress(destination);
    if (destination && destination[0] != 0)
        return schedule_new_call(kPickup, kSlotActive, kActionPickupFrom, request,
                                 UsableSlot(pbx, kPbxPickupFrom), destination);
    return schedule_new_call(kPickup, kSlotActive, kActionPickup, request,
                             UsableSlot(pbx, kPbxPickup), nullptr);
}

// Sets, replaces or cancels unconditional forwarding, or switches to do-not-disturb. An empty list
// cancels, an entry without a destination asks for do-not-disturb, and one with a destination
// forwards there. It needs a line with no call in either slot.
LONG LineForward(DRV_REQUESTID request, HDRVLINE hdLine, DWORD all_addresses, DWORD address_id,
                 const LINEFORWARDLIST* list, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                 const LINECALLPARAMS* params) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" TSPI_lineForward");
    if (!IsLineHandle(hdLine))
        return RefuseCall(kForward, u"INVALLINEHANDLE", LINEERR_INVALLINEHANDLE);
    if (const LONG refused = CheckBusyAndService()) return refused;
    // The address ID counts only when a single address is meant; with all_addresses set it is
    // ignored.
    if (!all_addresses && address_id != 0)
        return RefuseCall(kForward, u"INVALADDRESSID", LINEERR_INVALADDRESSID);
    if (line.active || line.consult)
        return RefuseCall(kForward, u"INVALCALLSTATE", LINEERR_INVALCALLSTATE);
    if (!CanControlCalls(true))
        return RefuseCall(kForward, u"OPERATIONUNAVAIL-Cant do PBX", LINEERR_OPERATIONUNAVAIL);
    const PbxDefinition pbx = LoadLocationPbx();
    // Most paths create no consultation call, so the caller's handle starts as null and is filled
    // only if one is taken.
    if (lphdConsultCall) *lphdConsultCall = nullptr;
    const DWORD entries = list ? list->dwNumEntries : 0;
    // One entry at most, and it must lie wholly inside the list: 8 bytes of header and 24 of entry
    // make 32, so a total of 31 is refused before the entry is read. A null list counts as zero
    // entries.
    if (entries > 1 || (entries == 1 && list->dwTotalSize < offsetof(LINEFORWARDLIST, ForwardList) +
                                                                sizeof(LINEFORWARD)))
        return RefuseCall(kForward, u"INVALPARAM-dwNumEntries", LINEERR_INVALPARAM);
    const WCHAR* unforward = UsableSlot(pbx, kPbxUnForward);
    const bool forwarding = line.forward_state != 0;
    if (entries == 0) {
        if (!unforward)
            return RefuseCall(kForward, u"OPERATIONUNAVAIL-cant UnForward",
                              LINEERR_OPERATIONUNAVAIL);
        return ScheduleRequest(kActionForwardCancel, request, unforward);
    }
    const LINEFORWARD& entry = list->ForwardList[0];
    if (entry.dwForwardMode != LINEFORWARDMODE_UNCOND)
        return RefuseCall(kForward, u"INVALPARAM-dwForwardMode", LINEERR_INVALPARAM);
    WCHAR destination[kAddressChars];
    forward_destination(list, entry, destination, kAddressChars);
    if (destination[0] == 0) {
        const WCHAR* dnd = UsableSlot(pbx, kPbxDnd);
        if (!dnd) return RefuseCall(kForward, u"OPERATIONUNAVAIL-DND", LINEERR_OPERATIONUNAVAIL);
        line.requested_country = entry.dwDestCountryCode;
        // An existing forward is cancelled first, with do-not-disturb handed over as the command
        // to follow. If the PBX cannot cancel, do-not-disturb is sent alone.
        if (forwarding && unforward)
            return ScheduleRequest(kActionForwardCancel, request, unforward, nullptr, dnd);
        return ScheduleRequest(kActionForward, request, dnd);
    }
    const WCHAR* forward = UsableSlot(pbx, kPbxForward);
    // Both commands are required, even when nothing is forwarded yet, unlike do-not-disturb above.
    if (!forward || !unforward)
        return RefuseCall(kForward, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    line.requested_country = entry.dwDestCountryCode;
    LogLineF(u" TSPI_lineForward: Target=%s", destination);
    const std::size_t length = StrLen(forward);
    // A command ending in "^V" means the forward is made through a consultation call, so "*72^V"
    // qualifies and "*72" does not. The length test comes first because length - 2 would wrap
    // around for a shorter command.
    const bool consultation =
        length >= 2 && forward[length - 2] == u'^' && forward[length - 1] == u'V';
    if (consultation) {
        // The call is taken before scheduling, so that it is in the active slot with its address
        // when the command runs.
        ATSPCallData* call = TakeNewCall(kSlotActive, htConsultCall, lphdConsultCall,
                                         LINECALLORIGIN_EXTERNAL, LINECALLREASON_FWDUNCOND);
        if (!call) return RefuseCall(kForward, u"CALLUNAVAIL", LINEERR_CALLUNAVAIL);
        ApplyCallParams(call, params);
        SetActiveAddress(destination);
    }
    // When the line is already forwarded the action is the cancel, whatever the kind of forward;
    // the new command and its destination travel with it.
    const LONG result = forwarding
                            ? ScheduleRequest(kActionForwardCancel, request, unforward, nullptr,
                                              forward, destination)
                            : ScheduleRequest(consultation ? kActionConsultForward : kActionForward,
                                              request, forward, destination);
    // Only the consultation path took a slot. Its call is freed and the handle cleared again, so
    // the caller keeps no handle to a call that is gone.
    if (result < 0 && consultation) {
        FreeCallSlot(kSlotActive);
        if (lphdConsultCall) *lphdConsultCall = nullptr;
    }
    return result;
}

}  // namespace mv::tsp
