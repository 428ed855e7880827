/*
 * Stores call states in the line's call slots and passes them to TAPI through the line event
 * procedure. The setters write state and mode into the call first and then go through
 * ReportCallState, which sends the message and, for some states, the count notices that the line's
 * masks ask for. Without an event procedure no message leaves. The setter of the active call also
 * drives tone detection and switching, and for a connected call it waits with the provider lock
 * let go, so callers must expect the slots to have changed afterwards.
 */
#include "tsp/call_reports.h"

#include "common/device_command_codes.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_slots.h"
#include "tsp/device_commands.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"

namespace mv::tsp {
namespace {

// Ordered by the bits of the LINECALLSTATE values, because CallStateName uses the bit's position
// plus one as the index; a name put in between would shift all that follow.
constexpr const WCHAR* kStateNames[] = {
    u"0",        u"IDLE",     u"OFFERING",   u"ACCEPTED",   u"DIALTONE",   u"DIALING",
    u"RINGBACK", u"BUSY",     u"SPECIALINF", u"CONNECTED",  u"PROCEEDING", u"ONHOLD",
    u"CONF",     u"HOLDCONF", u"HOLDTRAN",   u"DISCONNECT", u"UNKNOWN",
};
constexpr int kStateNameCount = sizeof kStateNames / sizeof kStateNames[0];

bool needs_numcalls(DWORD state) {
    switch (state) {
        case LINECALLSTATE_IDLE:
        case LINECALLSTATE_OFFERING:
        case LINECALLSTATE_DIALTONE:
        case LINECALLSTATE_CONNECTED:
        case LINECALLSTATE_ONHOLD:
        case LINECALLSTATE_ONHOLDPENDCONF:
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
            return true;
        default:
            return false;
    }
}

void set_and_report(ATSPCallData* call, DWORD state, DWORD mode) {
    if (!call) return;
    // Stored before the report, since TAPI may call back during it and must then find the new
    // state.
    call->state = state;
    call->state_mode = mode;
    ReportCallState(1, call->htCall, state, mode, call->media_mode);
}

// Whether a call object still holds the call it held when it was read
// (the lock is let go while the provider waits).
bool same_call(const ATSPCallData* call, DWORD id) {
    const int index = CallIndex(call);
    // The address alone is not enough: a freed slot may hold another call by now, which only the
    // id tells apart.
    return index >= 0 && TheLineData().call_in_use[index] && call->id == id;
}

}  // namespace

bool SendLineEvent(HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                   DWORD_PTR param3) {
    const ATSPLineData& line = TheLineData();
    if (!line.line_event_proc) return false;
    line.line_event_proc(line.htLine, htCall, message, param1, param2, param3);
    return true;
}

void ReportCallState(int log, HTAPICALL htCall, DWORD state, DWORD mode, DWORD media_mode) {
    // A call without a handle leaves here, so it also never reaches the freeing of the slot below.
    if (!htCall) {
        if (log) LogLine(u" === Call State NOT reported - CALL is NULL !");
        return;
    }
    if (TheLineData().line_event_proc) {
        if (log) LogLineF(u" === Reported Call %.08lx ;S%.08lx !", htCall, state);
        SendLineEvent(htCall, LINE_CALLSTATE, state, mode, media_mode);
        if (needs_numcalls(state)) ReportNumCalls();
        return;
    }
    if (state == 0 || state == LINECALLSTATE_IDLE) {
        FreeCallSlot(kSlotActive);
        if (log) LogLineF(u"!=== Call %.08lx Deallocated by ReportCallState !", htCall);
    } else if (log) {
        LogLineF(u" === Call %.08lx ;S%.08lx NOT reported !", htCall, state);
    }
}

void ReportNumCalls() {
    ReportLineStates(LINEADDRESSSTATE_NUMCALLS, u" LINEADDRESSSTATE_NUMCALLS !",
                     LINEDEVSTATE_NUMCALLS, u" LINEDEVSTATE_NUMCALLS !");
}

void ReportLineStates(DWORD address_state, const WCHAR* address_log, DWORD line_state,
                      const WCHAR* line_log) {
    const ATSPLineData& line = TheLineData();
    // The two masks are tested separately, so either notice can go out without the other. The call
    // handle is 0 because both concern the line and not one call.
    if (line.address_state_mask & address_state) {
        LogLine(address_log);
        SendLineEvent(0, LINE_ADDRESSSTATE, 0, address_state);
    }
    if (line.line_dev_state_mask & line_state) {
        LogLine(line_log);
        SendLineEvent(0, LINE_LINEDEVSTATE, line_state);
    }
}

void SetActiveState(DWORD state, DWORD mode) {
    ATSPLineData& line = TheLineData();
    ATSPCallData* call = line.active;
    if (!call) return;
    call->state = state;
    call->state_mode = mode;
    // A countdown set for the previous state must not drop the call in its new one; CallTick
    // passes over 0.
    call->countdown = 0;
    if (state == LINECALLSTATE_CONNECTED) {
        // Kept from before the wait to recognise the call after it. If the call has gone, neither
        // detection nor report follows.
        const DWORD id = call->id;
        ProviderSleep(50);
        if (!same_call(call, id)) return;
        SetDetectMode(call->monitored_media & LINEMEDIAMODE_G3FAX ? 26 : 58);
        SendDeviceCommand(device_command::kDial, device_command::kDialDetectAfterDialing, 0);
    } else if (state == LINECALLSTATE_IDLE) {
        const bool ring_set = (line.terminal_modes & kTerminalRingerOnSet) != 0;
        const DWORD wanted =
            ring_set ? device_command::kSwitchIdle : device_command::kSwitchPhoneIp;
        // The switch command is sent only when the line is not already at rest that way.
        if (wanted != line.switching) {
            LogLine(ring_set ? u" *** SWITCH to Ring the phone (1) !!! - TerminalMode... ***"
                             : u" *** SWITCH to STOP Ringing the phone !!! - TerminalMode... ***");
            SetSwitching(wanted, 0);
        }
    }
    // Takes the call's fields and not the arguments: if the same call moved on during the wait,
    // its present state is reported.
    ReportCallState(1, call->htCall, call->state, call->state_mode, call->media_mode);
}

void SetConsultState(DWORD state, DWORD mode) {
    set_and_report(TheLineData().consult, state, mode);
}

void SetConfState(DWORD state, DWORD mode) {
    set_and_report(TheLineData().conf, state, mode);
}

void SetActiveMediaMode(DWORD media_mode) {
    if (ATSPCallData* call = TheLineData().active) call->media_mode = media_mode;
}

const WCHAR* CallStateName(DWORD state) {
    int index = 0;
    // Counts the shifts until nothing is left: CONNECTED, 0x100, takes nine and gives entry 9. A
    // value of 0x10000 takes seventeen and is held to the last entry, UNKNOWN.
    for (DWORD s = state; s; s >>= 1) ++index;
    return kStateNames[index < kStateNameCount ? index : kStateNameCount - 1];
}

}  // namespace mv::tsp
