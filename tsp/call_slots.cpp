/*
 * Hands out call objects from a fixed array in the shared line object and keeps two records in
 * step: an object's in-use flag and the slot pointers that name it. A call enters through
 * AllocCall or NewCall, which both use take_call, and leaves through FreeCallSlot, which clears
 * the pointers along with the flag. The slot moves exchange pointers and leave the calls' states
 * and flags alone. Counting therefore goes by flags where a call without a slot matters, and by
 * slots where the place matters.
 */
#include "tsp/call_slots.h"

#include <utility>

#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/call_settings.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// The four classes tested in CallMediaMode together: 0x04 + 0x08 + 0x10 + 0x20.
constexpr DWORD kMediaClassMask = 0x3C;

// Goes by the flags alone, so a call that no slot names still occupies its object. The lowest free
// index is taken.
int first_free_call() {
    const ATSPLineData& line = TheLineData();
    for (int i = 0; i < kCallCount; ++i)
        if (!line.call_in_use[i]) return i;
    return -1;
}

// A call object taken now, filled as a new call with no state and no texts.
ATSPCallData* take_call(int index, HTAPICALL htCall, DWORD origin, DWORD reason, DWORD media) {
    ATSPLineData& line = TheLineData();
    ATSPCallData& call = line.calls[index];
    // The clearing must come first: it wipes the texts, state and id left by the object's previous
    // call, and would wipe anything set before it.
    call = ATSPCallData{};
    call.htCall = htCall;
    call.reason = reason;
    call.origin = origin;
    call.media_mode = media;
    call.monitored_media = line.default_media_modes;
    call.caller_id_flags = LINECALLPARTYID_UNKNOWN;
    call.bearer_mode = LINEBEARERMODE_VOICE;
    // The object may have served an earlier call; a new id for the same index keeps that call's
    // handle from finding this one.
    call.id = NewCallId(index);
    line.call_in_use[index] = 1;
    SetCallTiming(&call, nullptr);
    return &call;
}

// Consult and Active at rest for the conditional swaps.
bool at_rest(const ATSPCallData* call) {
    // The whole value is compared, so a state with two bits set is not at rest.
    switch (call->state) {
        case 0:
        case LINECALLSTATE_IDLE:
        case LINECALLSTATE_SPECIALINFO:
        case LINECALLSTATE_ONHOLD:
        case LINECALLSTATE_CONFERENCED:
        case LINECALLSTATE_ONHOLDPENDCONF:
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
        case LINECALLSTATE_DISCONNECTED:
        case LINECALLSTATE_UNKNOWN:
            return true;
        default:
            return false;
    }
}

DWORD ht(const ATSPCallData* call) {
    return call ? call->htCall : 0;
}

// The test runs only when both slots are filled, so `rest` may dereference its call. With a slot
// empty, control goes on to SwapActiveConsult, which logs the empty slot and moves nothing.
void swap_if(bool (*rest)(const ATSPLineData&)) {
    const ATSPLineData& line = TheLineData();
    if (line.active && line.consult && !rest(line)) {
        LogLineF(u" Did nothing: A=%.08lx and C=%.08lx", ht(line.active), ht(line.consult));
        return;
    }
    SwapActiveConsult();
}

bool in_named_slot(const ATSPLineData& line, const ATSPCallData* call) {
    return call == line.active || call == line.consult || call == line.conf;
}

}  // namespace

DWORD CallMediaMode(DWORD modes) {
    switch (modes & kMediaClassMask) {
        case LINEMEDIAMODE_INTERACTIVEVOICE:
        case LINEMEDIAMODE_AUTOMATEDVOICE:
        case LINEMEDIAMODE_DATAMODEM:
        case LINEMEDIAMODE_G3FAX:
            return modes;
        default:
            return modes | LINEMEDIAMODE_UNKNOWN;
    }
}

bool NewCall(DWORD origin, DWORD reason, DWORD media_mode, bool as_active) {
    ATSPLineData& line = TheLineData();
    // These refusals come before an object is taken, so there is nothing to give back. A media
    // mode of 0 shares no bit with the line and is refused too.
    if (!line.line_event_proc || (media_mode & line.default_media_modes) == 0) {
        LogLineF(u" === NEW_CALL creation FAILED (%.08lx - %.08lx) ===", media_mode,
                 line.default_media_modes);
        return false;
    }
    const int index = first_free_call();
    if (index < 0) {
        LogLine(u"!=== NEW_CALL creation FAILED (no available calls) ===");
        return false;
    }
    // The call is complete before TAPI hears of it, as TAPI may ask for it
    // while it takes it.
    ATSPCallData* call = take_call(index, 0, origin, reason, CallMediaMode(media_mode));
    LogLineF(u" === Trying to create a NEW_CALL (%.08lx - %.08lx) ===", media_mode,
             line.default_media_modes);
    HTAPICALL htCall = 0;
    // TAPI gets our handle for the call in the first parameter and writes its own through the
    // address in the second; htCall stays 0 if it declines.
    SendLineEvent(0, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(CallHandle(call)),
                  reinterpret_cast<DWORD_PTR>(&htCall), 0);
    if (!htCall) {
        // No slot names the call yet, so clearing the flag is enough to return the object.
        line.call_in_use[index] = 0;
        LogLine(u"!=== NEW_CALL creation FAILED (TAPI handle=NULL) ===");
        return false;
    }
    // The slot is set only after TAPI has accepted. A call already in that slot is not freed: it
    // stays in use without this slot.
    call->htCall = htCall;
    (as_active ? line.active : line.consult) = call;
    LogLine(u" === NEW_CALL created !!! ===");
    return true;
}

ATSPCallData* AllocCall(HTAPICALL htCall, DWORD origin, DWORD reason) {
    const int index = first_free_call();
    if (index < 0) {
        LogLine(u"!=== AllocCall FAILED (no available calls) ===");
        return nullptr;
    }
    return take_call(index, htCall, origin, reason, LINEMEDIAMODE_INTERACTIVEVOICE);
}

// Gives the address of the slot pointer, so a caller can fill the slot as well as read it. For
// example, 12 leads to other[2], while 3 to 9 lead nowhere.
ATSPCallData** SlotOf(int slot) {
    ATSPLineData& line = TheLineData();
    if (slot == kSlotActive) return &line.active;
    if (slot == kSlotConsult) return &line.consult;
    if (slot == kSlotConf) return &line.conf;
    if (slot >= kSlotOtherFirst && slot <= kSlotOtherLast)
        return &line.other[slot - kSlotOtherFirst];
    return nullptr;
}

void FreeCallSlot(int slot) {
    ATSPCallData** place = SlotOf(slot);
    if (!place || !*place) return;
    ATSPLineData& line = TheLineData();
    // Copied because the loop below clears the very pointer that `place` refers to.
    ATSPCallData* call = *place;
    call->htCall = 0;
    call->state = 0;
    for (ATSPCallData** p : {&line.active, &line.consult, &line.conf, &line.last_conference_member,
                             &line.call_to_drop})
        if (*p == call) *p = nullptr;
    for (auto& other : line.other)
        if (other == call) other = nullptr;
    const int index = CallIndex(call);
    if (index >= 0) line.call_in_use[index] = 0;
    if (slot == kSlotConsult) {
        // Runs after the freed call has left the `Other` slots, so it cannot be chosen again.
        // Counting down makes the highest filled slot win.
        for (int i = kOtherSlotCount - 1; i >= 0; --i) {
            ATSPCallData* other = line.other[i];
            if (other && other != line.active && other != line.conf) {
                line.consult = other;
                break;
            }
        }
    }
    // Sent last, when flags and slots already show the call as gone.
    if (slot != kSlotActive) ReportNumCalls();
}

void SwapActiveConsult() {
    ATSPLineData& line = TheLineData();
    if (!line.active) {
        LogLine(u"!**** hdActiveCall=NULL ****");
        return;
    }
    if (!line.consult) {
        LogLine(u"!**** hdConsultCall=NULL ****");
        return;
    }
    std::swap(line.active, line.consult);
    LogLineF(u" Switched, now A=%.08lx and C=%.08lx", line.active->htCall, line.consult->htCall);
}

void SwapIfConsultIdle() {
    swap_if([](const ATSPLineData& line) { return at_rest(line.consult); });
}

void SwapIfActiveIdle() {
    swap_if([](const ATSPLineData& line) { return at_rest(line.active); });
}

void SwapActiveOther(int index) {
    ATSPLineData& line = TheLineData();
    if (index < 0 || index >= kOtherSlotCount || !line.active || !line.other[index]) return;
    std::swap(line.active, line.other[index]);
}

void MoveOtherToConsult(ATSPCallData* call) {
    ATSPLineData& line = TheLineData();
    if (!call) return;
    for (auto& other : line.other) {
        if (other != call) continue;
        // An empty `Consult` leaves this slot empty. If the call was already in `Consult` as an
        // alias, both assignments change nothing.
        other = line.consult;
        line.consult = call;
        return;
    }
}

void PushActiveToConference() {
    ATSPLineData& line = TheLineData();
    if (!line.active) return;
    for (auto& other : line.other) {
        if (other) continue;
        // The order matters, as each line reads a slot before the next overwrites it. A, B, C in
        // `Active`, `Consult`, `Conf` become B, C, C, with A in the `Other` slot.
        other = line.active;
        line.last_conference_member = line.active;
        line.active = line.consult;
        line.consult = line.conf;
        return;
    }
    // With every `Other` slot taken the call stays where it is.
    LogLine(u"!**** PushActiveToConference: no free slot ****");
}

void PopConferenceMember() {
    ATSPLineData& line = TheLineData();
    ATSPCallData* member = line.last_conference_member;
    if (!member) return;
    bool moved = false;
    for (auto& other : line.other) {
        if (other != member) continue;
        // With B in `Active`, C in `Consult` and member A here, the result is C in `Active` and A
        // in `Consult`.
        line.active = line.consult;
        line.consult = member;
        other = nullptr;
        moved = true;
        break;
    }
    // The member may have been exchanged back into `Active` since the push; then no `Other` slot
    // holds it.
    if (!moved && member == line.active) std::swap(line.active, line.consult);
    // Forgotten even if nothing moved, so a second pop does nothing.
    line.last_conference_member = nullptr;
}

DWORD CountCalls(DWORD state) {
    const ATSPLineData& line = TheLineData();
    DWORD n = 0;
    for (int i = 0; i < kCallCount; ++i)
        if (line.call_in_use[i] && (state == 0 || line.calls[i].state == state)) ++n;
    return n;
}

DWORD CountConferenced() {
    const ATSPLineData& line = TheLineData();
    DWORD n = 0;
    for (const ATSPCallData* call : {line.active, line.consult})
        if (call && call->state == LINECALLSTATE_CONFERENCED) ++n;
    // Skips an `Other` slot that aliases a named slot, or a `Consult` call refilled from there
    // would count twice.
    for (const ATSPCallData* other : line.other)
        if (other && !in_named_slot(line, other) && other->state == LINECALLSTATE_CONFERENCED) ++n;
    return n;
}

ATSPCallData* FindProgressCall() {
    constexpr DWORD kProgress = LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING |
                                LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY |
                                LINECALLSTATE_SPECIALINFO | LINECALLSTATE_CONNECTED |
                                LINECALLSTATE_PROCEEDING | LINECALLSTATE_DISCONNECTED;
    ATSPLineData& line = TheLineData();
    for (int i = 0; i < kCallCount; ++i) {
        // The search follows the object order, not the slots. A mixed state is passed over: 0x180
        // & 0x17F leaves 0x100, so it has more than one bit.
        const DWORD state = line.calls[i].state;
        // One state bit, and one of call progress.
        if (line.call_in_use[i] && state && (state & (state - 1)) == 0 && (state & kProgress))
            return &line.calls[i];
    }
    return nullptr;
}

void LogCallSlots() {
    const ATSPLineData& line = TheLineData();
    const auto log = [](const WCHAR* format, int index, const ATSPCallData* call) {
        if (call) LogLineF(format, index, call->htCall, call->state);
    };
    log(u" --->Active[%d](%.08lx) ;S%.08lx", CallIndex(line.active), line.active);
    log(u" --->Consult[%d](%.08lx) ;S%.08lx", CallIndex(line.consult), line.consult);
    log(u" --->Conf[%d](%.08lx) ;S%.08lx", CallIndex(line.conf), line.conf);
    // Here the number logged is the slot's position; the lines above log the index of the call
    // object.
    for (int i = 0; i < kOtherSlotCount; ++i)
        log(u" --->Other[%d](%.08lx) ;S%.08lx", i, line.other[i]);
}

}  // namespace mv::tsp
