// The line's open and close and its settings between calls.
#include "tsp/line_open.h"

#include <atomic>
#include <cstring>

#include "common/command_results.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/async_success.h"
#include "tsp/call_drop.h"
#include "tsp/call_reports.h"
#include "tsp/call_settings.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/line_data.h"
#include "tsp/pass_through.h"
#include "tsp/pbx_definition.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lifecycle.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/terminal_routing.h"
#include "tsp/tspi_version.h"

namespace mv::tsp {
namespace {

// Carries out what TAPI asks of the provider's single line, from opening it to the settings it
// takes between calls. Most entry points log their name, take the provider guard, check the handle
// and arguments, and only then change the object TheLineData returns; a refusal is logged with its
// LINEERR code. LineOpen stores an event procedure whose presence marks the line as open, and
// LineClose clears it once the calls are dropped and reported idle. Call settings go through
// CallFromHandle, and several of them accept just the active call. The selected extension version
// sits outside the guarded line data, so it is an atomic.
std::atomic<DWORD> g_ext_version{0};

// The modes a call can have one at a time. UNKNOWN is left out because it marks doubt and may
// stand beside others; LineSetMediaMode treats it apart.
constexpr DWORD kSingleMediaModes[] = {LINEMEDIAMODE_INTERACTIVEVOICE, LINEMEDIAMODE_AUTOMATEDVOICE,
                                       LINEMEDIAMODE_DATAMODEM, LINEMEDIAMODE_G3FAX};

// True for exactly one listed bit: 0x04 (interactive voice) passes, while 0 and the pair 0x0C
// match no entry and fail.
bool single_media_mode(DWORD mode) {
    for (DWORD m : kSingleMediaModes)
        if (mode == m) return true;
    return false;
}

// Every call in use reported idle (where it is not) before the line's
// calls are released with its reset.
void report_calls_idle() {
    // Works on the calls while their htCall and media mode are still filled in, so LineClose must
    // run it before ResetLineData.
    ATSPLineData& line = TheLineData();
    for (int i = 0; i < kCallCount; ++i) {
        ATSPCallData& call = line.calls[i];
        // A call already idle is skipped, so TAPI does not get a second idle report for it.
        if (!line.call_in_use[i] || call.state == LINECALLSTATE_IDLE) continue;
        // The stored state changes before the report goes out, so the object already agrees with
        // what TAPI is told.
        call.state = LINECALLSTATE_IDLE;
        call.state_mode = 0;
        ReportCallState(1, call.htCall, LINECALLSTATE_IDLE, 0, call.media_mode);
    }
}

// The device-specific text within `size` bytes: up to its terminator.
bool text_is(const void* params, DWORD size, const char* text) {
    // Accepts the text with or without its terminator. For "tapi/pbx/load" n is 13: a size of 13
    // matches, a size of 14 matches if the last byte is 0, and "tapi/pbx/loadx" does not.
    const std::size_t n = std::strlen(text);
    if (!params || size < n) return false;
    const auto* p = static_cast<const char*>(params);
    if (std::memcmp(p, text, n) != 0) return false;
    // The size test comes first because p[n] lies outside the buffer when size equals n.
    return size == n || p[n] == 0;
}

}  // namespace

// Returns 0 when the named object is acceptable, otherwise the LINEERR code its caller passes
// straight back. Only the handle that belongs to the select is looked at, so the others may hold
// anything.
LONG CheckLineSelect(const WCHAR* entry, HDRVLINE hdLine, DWORD address_id, HDRVCALL hdCall,
                     DWORD select) {
    const ATSPLineData& line = TheLineData();
    const WCHAR* error = nullptr;
    LONG rc = 0;
    // The call branch tests line.active for null before comparing. CallFromHandle can give null
    // for a bad handle, and with no active call the two nulls would otherwise count as a match.
    if (select == LINECALLSELECT_LINE && !IsLineHandle(hdLine)) {
        error = u"INVALLINEHANDLE";
        rc = LINEERR_INVALLINEHANDLE;
    } else if (select == LINECALLSELECT_ADDRESS && address_id != 0) {
        error = u"INVALADDRESSID";
        rc = LINEERR_INVALADDRESSID;
    } else if (select == LINECALLSELECT_CALL &&
               (!line.active || CallFromHandle(hdCall) != line.active)) {
        error = u"INVALCALLHANDLE";
        rc = LINEERR_INVALCALLHANDLE;
    }
    if (error) LogLineF(u"!%s: Exiting line (%s)", entry, error);
    return rc;
}

// The tests run from version to device to state, and a refusal leaves the event procedure unset,
// so the line stays closed and a later open can try again.
LONG LineOpen(DWORD device_id, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD tspi_version,
              LINEEVENT event_proc) {
    LogLine(u" TSPI_lineOpen");
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_lineOpen: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    if (device_id != line.line_device_id) {
        LogLine(u"!TSPI_lineOpen: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    // The event procedure doubles as the open mark: a second open is refused until LineClose has
    // cleared it.
    if (line.line_event_proc) {
        LogLine(u"!TSPI_lineOpen: Exiting line (ALLOCATED)");
        return LINEERR_ALLOCATED;
    }
    // Line and phone share one device. If it is already open, no second open command is sent and
    // the line just joins in.
    if (!line.device_open) {
        const LONG reply = DeviceOpenClose(kDeviceOpen);
        // Success is the one answer kOpened; any other reply, even a positive one, ends the open
        // here.
        if (reply != static_cast<LONG>(cmd_result::kOpened)) {
            line.device_open = 0;
            // An answer that is no TAPI code is a failed open.
            const LONG rc = reply == LINEERR_NODRIVER ? LINEERR_NODRIVER : LINEERR_OPERATIONFAILED;
            LogLineF(u"!TSPI_lineOpen: Exiting line (%s %.08lx)",
                     rc == LINEERR_NODRIVER ? u"NODRIVER" : u"OPERATIONFAILED", reply);
            return rc;
        }
    }
    line.in_service = 1;
    // Runs only once the device is known to be open, and before the line takes its event procedure
    // and handle.
    LoadStatusCache(true);
    line.line_event_proc = event_proc;
    line.htLine = htLine;
    // The handle is assigned even if the caller gave no place for it; IsLineHandle checks later
    // requests against the line's handle.
    const HDRVLINE handle = AssignLineHandle();
    if (hdLine) *hdLine = handle;
    // With this setting on, the present wave-out volume is remembered at open time. The device has
    // to be open by now, as the value is asked for with a status query.
    if (ReadHiddenSetting(hidden_value::kMuteWaveOutAnalyzing) != 0)
        line.saved_wave_out_volume = QueryStatus(client_command::kQueryWaveOutVolume, 0);
    return 0;
}

// Takes the line down in a fixed order: dialing stops, calls are dropped, idle is reported, the
// event procedure is cleared and the data is reset. The device follows last, and only if the phone
// does not need it.
LONG LineClose(HDRVLINE hdLine) {
    LogLine(u" TSPI_lineClose");
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineClose: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    // Dialing is stopped before the drop, so that no further digits are sent for a call that is
    // being taken down.
    StopDialing();
    FullDrop(0, true);
    report_calls_idle();
    // Cleared only after the idle reports, which need the line's event route; from here on the
    // line counts as closed.
    line.line_event_proc = nullptr;
    ResetLineData();
    // The phone still uses the shared device, so it stays open and device_open keeps its value.
    if (ThePhoneData().open) return 0;
    line.device_open = 0;
    // Only OPERATIONFAILED counts as a failed close. device_open then goes back to 1, so the next
    // LineOpen does not send another open command. The line itself has been reset by this point
    // either way.
    if (DeviceOpenClose(kDeviceClose) == LINEERR_OPERATIONFAILED) {
        line.device_open = 1;
        LogLine(u"!TSPI_lineClose: Exiting line (OPERATIONFAILED)");
        return LINEERR_OPERATIONFAILED;
    }
    return 0;
}

// Each call replaces both masks as a whole; a state that is not named again drops out.
LONG LineSetStatusMessages(HDRVLINE hdLine, DWORD line_states, DWORD address_states) {
    LogLineF(u" TSPI_lineSetStatusMessages(%.08lx, %.08lx)", line_states, address_states);
    ProviderGuard guard;
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineSetStatusMessages: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    TheLineData().line_dev_state_mask = line_states;
    TheLineData().address_state_mask = address_states;
    return 0;
}

// Stores the modes wanted for new calls and, when detection goes from none to some, offers TAPI a
// call that is already there.
LONG LineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD media_modes) {
    LogLineF(u" TSPI_lineSetDefaultMediaDetection(%.08lx)", media_modes);
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineSetDefaultMediaDetection: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    // A bit outside 0x3E refuses the whole request: 0x44 fails because of 0x40, although 0x04
    // alone would pass. Zero passes and turns detection off.
    if (media_modes & ~kDetectableMediaModes) {
        LogLine(u"!TSPI_lineSetDefaultMediaDetection: Exiting line (INVALMEDIAMODE)");
        return LINEERR_INVALMEDIAMODE;
    }
    // The old value is kept for the test below, as only a change from zero may announce the
    // waiting call. Going from 0 to 0x04 announces an active voice call; going on from 0x04 to
    // 0x14 does not announce it again.
    const DWORD before = line.default_media_modes;
    line.default_media_modes = media_modes;
    ATSPCallData* call = line.active;
    if (before == 0 && line.line_event_proc && call && (media_modes & call->media_mode)) {
        LogLine(u" TSPI_lineSetDefaultMediaDetection: Reporting new call !!!");
        // TAPI writes its own handle for the call here while it handles LINE_NEWCALL, so the
        // variable must start at 0. If it is still 0 afterwards, TAPI did not take the call and no
        // state is sent.
        HTAPICALL htCall = 0;
        SendLineEvent(0, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(CallHandle(call)),
                      reinterpret_cast<DWORD_PTR>(&htCall), 0);
        if (htCall) {
            call->htCall = htCall;
            // LINE_NEWCALL carries no state, so the call's present state follows at once, under
            // the handle just received.
            SendLineEvent(htCall, LINE_CALLSTATE, call->state, call->state_mode, call->media_mode);
        }
    }
    return 0;
}

// Checks the handle and the modes but changes nothing: 0 means that the line could detect these
// modes.
LONG LineConditionalMediaDetection(HDRVLINE hdLine, DWORD media_modes) {
    LogLine(u" TSPI_lineConditionalMediaDetection");
    ProviderGuard guard;
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineConditionalMediaDetection: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    if (media_modes & ~kDetectableMediaModes) {
        LogLine(u"!TSPI_lineConditionalMediaDetection: Exiting line (INVALMEDIAMODE)");
        return LINEERR_INVALMEDIAMODE;
    }
    return 0;
}

LONG LineSetMediaMode(HDRVCALL hdCall, DWORD media_mode) {
    LogLineF(u" TSPI_lineSetMediaMode(%.08lx)", media_mode);
    ProviderGuard guard;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) {
        LogLine(u"!TSPI_lineSetMediaMode: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    // With UNKNOWN set, any mix within 0x3E is valid; without it, exactly one mode must be given.
    // So 0x04 and 0x0E pass, while 0x0C and 0 are refused.
    const bool valid = (media_mode & LINEMEDIAMODE_UNKNOWN)
                           ? (media_mode & ~kDetectableMediaModes) == 0
                           : single_media_mode(media_mode);
    if (!valid) {
        LogLine(u"!TSPI_lineSetMediaMode: Exiting line (INVALMEDIAMODE)");
        return LINEERR_INVALMEDIAMODE;
    }
    // Removes UNKNOWN to see what is certain. 0x04 stays 0x04 and is stored alone; 0x06 leaves
    // 0x04, which differs from the request, so 0x06 is stored with its UNKNOWN bit.
    const DWORD known = media_mode & kMonitorableMediaModes;
    call->media_mode = single_media_mode(known) && known == media_mode
                           ? known
                           : media_mode | LINEMEDIAMODE_UNKNOWN;
    return 0;
}

LONG LineMonitorMedia(HDRVCALL hdCall, DWORD media_modes) {
    LogLineF(u" TSPI_lineMonitorMedia(%.08lx)", media_modes);
    ProviderGuard guard;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) {
        LogLine(u"!TSPI_lineMonitorMedia: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    // UNKNOWN is not a mode that can be monitored, so 0x02 is refused here although the detection
    // calls accept it. Zero passes and ends monitoring.
    if (media_modes & ~kMonitorableMediaModes) {
        LogLine(u"!TSPI_lineMonitorMedia: Exiting line (INVALMEDIAMODE)");
        return LINEERR_INVALMEDIAMODE;
    }
    call->monitored_media = media_modes;
    return 0;
}

LONG LineSetAppSpecific(HDRVCALL hdCall, DWORD value) {
    LogLine(u" TSPI_lineSetAppSpecific");
    ProviderGuard guard;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) {
        LogLine(u"!TSPI_lineSetAppSpecific: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    ATSPLineData& line = TheLineData();
    // The value is kept on the line, not on the call, so there is one value whichever call handle
    // was used to set it.
    line.app_specific = value;
    // The event names only the item that changed; an application reads the new value through the
    // call information.
    if (line.line_event_proc)
        SendLineEvent(call->htCall, LINE_CALLINFO, LINECALLINFOSTATE_APPSPECIFIC);
    return 0;
}

// Adds or removes terminal modes, brings the device in line with the result and, for a line or
// address select, stores the media part as the line's setting.
LONG LineSetTerminal(DRV_REQUESTID request, HDRVLINE hdLine, DWORD address_id, HDRVCALL hdCall,
                     DWORD select, DWORD terminal_modes, DWORD terminal_id, DWORD enable) {
    LogLineF(u" TSPI_lineSetTerminal(%x , %x)", terminal_modes, enable);
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (const LONG rc =
            CheckLineSelect(u"TSPI_lineSetTerminal", hdLine, address_id, hdCall, select))
        return rc;
    // The line has a single terminal, ID 0.
    if (terminal_id != 0) {
        LogLine(u"!TSPI_lineSetTerminal: Exiting line (INVALTERMINALID)");
        return LINEERR_INVALTERMINALID;
    }
    if (terminal_modes & ~kTerminalModeBits) {
        LogLine(u"!TSPI_lineSetTerminal: Exiting line(1) (INVALTERMINALMODE)");
        return LINEERR_INVALTERMINALMODE;
    }
    if (terminal_modes == 0) {
        LogLine(u"!TSPI_lineSetTerminal: Exiting line(2) (INVALTERMINALMODE)");
        return LINEERR_INVALTERMINALMODE;
    }
    // The present modes are held in two fields, so both are joined before the change. With old
    // 0x40, enabling 0x20 gives 0x60, and disabling 0x40 from there leaves 0x20.
    const DWORD old_modes = line.media_terminal_modes | line.terminal_modes;
    const DWORD new_modes = enable ? old_modes | terminal_modes : old_modes & ~terminal_modes;
    LogLineF(u" TSPI_lineSetTerminal: Old=%x , New=%x", old_modes, new_modes);
    // Nothing to change: the request completes at once and the device is left alone.
    if (new_modes == old_modes) return PostAsyncSuccess(request);
    // ApplyMediaTerminalMode is told whether a connected call exists; line.active may be null, so
    // it is tested first.
    const bool connected = line.active && line.active->state == LINECALLSTATE_CONNECTED;
    const LONG rc = ApplyMediaTerminalMode(new_modes & kMediaTerminalBits, connected);
    // A failure here leaves both the routing and the stored modes as they were.
    if (rc != 0) return rc;
    const LONG routed = SetTerminalRouting(new_modes);
    // A change for the call alone ends here, before the line's stored media modes are touched.
    if (select == LINECALLSELECT_CALL) return routed;
    line.media_terminal_modes = new_modes & kMediaTerminalBits;
    ReportTerminalChange();
    return PostAsyncSuccess(request);
}

// Moves the active call into or out of pass-through according to the bearer mode, and hands over
// the dial timing.
LONG LineSetCallParams(DRV_REQUESTID request, HDRVCALL hdCall, DWORD bearer_mode,
                       const LINEDIALPARAMS* dial_params) {
    LogLineF(u" TSPI_lineSetCallParams(%.08lx)", bearer_mode);
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    ATSPCallData* call = CallFromHandle(hdCall);
    if (!call || call != line.active) {
        LogLine(u"!TSPI_lineSetCallParams: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    SetCallTiming(call, dial_params);
    if (bearer_mode & kBearerPassThrough) {
        // The default value means that no modem entry is chosen, so there is nothing to pass the
        // call through to.
        if (line.pass_through_entry == provider_value::kPassThroughEntry.default_value) {
            LogLine(u"!TSPI_lineSetCallParams: Exiting line (LINEERR_BEARERMODEUNAVAIL)");
            return LINEERR_BEARERMODEUNAVAIL;
        }
        if (call->state != LINECALLSTATE_OFFERING && call->state != LINECALLSTATE_ACCEPTED &&
            call->state != LINECALLSTATE_CONNECTED) {
            LogLine(u"!TSPI_lineSetCallParams: Exiting line (INVALCALLSTATE)");
            return LINEERR_INVALCALLSTATE;
        }
        // A call already in pass-through does not enter it twice. The new bearer mode is stored
        // only after entry succeeds, so a failure leaves the old one in place.
        if (!(call->bearer_mode & kBearerPassThrough) && EnterPassThrough() != 0) {
            LogLine(u"!TSPI_lineSetCallParams: Exiting line (OPERATIONFAILED)");
            return LINEERR_OPERATIONFAILED;
        }
        call->bearer_mode = bearer_mode;
        return 0;
    }
    // This test needs the old bearer mode, so it must come before the assignment below.
    if (call->bearer_mode & kBearerPassThrough) LeavePassThrough(call);
    call->bearer_mode = bearer_mode;
    return PostAsyncSuccess(request);
}

// Has no successful outcome: the active call gets "unavailable", and every other handle gets
// "invalid".
LONG LineSendUserUserInfo(HDRVCALL hdCall) {
    LogLine(u" TSPI_lineSendUserUserInfo");
    ProviderGuard guard;
    ATSPCallData* call = CallFromHandle(hdCall);
    if (call && call == TheLineData().active) {
        LogLine(u"!TSPI_lineSendUserUserInfo: Exiting line (OPERATIONUNAVAIL)");
        return LINEERR_OPERATIONUNAVAIL;
    }
    LogLine(u"!TSPI_lineSendUserUserInfo: Exiting line (INVALCALLHANDLE)");
    return LINEERR_INVALCALLHANDLE;
}

LONG LineNegotiateExtVersion(DWORD device_id, DWORD tspi_version, DWORD low, DWORD,
                             LPDWORD ext_version) {
    LogLine(u" TSPI_lineNegotiateExtVersion");
    // INITIALIZE_NEGOTIATION stands for the provider as a whole and is accepted in place of the
    // line's own device ID.
    if (device_id != INITIALIZE_NEGOTIATION && device_id != TheLineData().line_device_id) {
        LogLine(u"!TSPI_lineNegotiateExtVersion: Exiting line (OPERATIONFAILD)");
        return LINEERR_OPERATIONFAILED;
    }
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_lineNegotiateExtVersion: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    // Version 0, meaning no extensions, is the only one offered. It is written before the range
    // test, so the caller gets it with a refusal too; a lowest version of 1 is therefore refused
    // whatever the highest one is.
    if (ext_version) *ext_version = 0;
    if (low != 0) {
        LogLine(u"!TSPI_lineNegotiateExtVersion: Exiting line (INCOMPATIBLEEXTVERSION)");
        return LINEERR_INCOMPATIBLEEXTVERSION;
    }
    return 0;
}

LONG LineSelectExtVersion(HDRVLINE, DWORD ext_version) {
    LogLine(u" TSPI_lineSelectExtVersion");
    g_ext_version.store(ext_version);
    return 0;
}

DWORD SelectedExtVersion() {
    return g_ext_version.load();
}

LONG LineGetExtensionID(DWORD device_id, DWORD tspi_version, LPLINEEXTENSIONID extension_id) {
    LogLine(u" TSPI_lineGetExtensionID");
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_lineGetExtensionID: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    if (device_id != INITIALIZE_NEGOTIATION && device_id != TheLineData().line_device_id) {
        LogLine(u"!TSPI_lineGetExtensionID: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    // In TAPI an all-zero extension ID says that the device has no extensions, which agrees with
    // version 0 in LineNegotiateExtVersion.
    if (extension_id) std::memset(extension_id, 0, sizeof *extension_id);
    return 0;
}

// Matches the text against a small set of commands. Load and unload switch the null PBX mode at
// once; the user and hangup commands become a delayed action that carries the request ID.
LONG LineDevSpecific(DRV_REQUESTID request, HDRVLINE hdLine, const void* params, DWORD size) {
    LogLine(u" TSPI_lineDevSpecific");
    ProviderGuard guard;
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineDevSpecific: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    const DWORD provider = LinePermanentProviderId();
    if (text_is(params, size, "tapi/pbx/load")) {
        // The mode changes before the location information is fetched, so that the fetch runs
        // under the new mode.
        SetNullPbxMode(true);
        LogLine(u" TSPI_lineDevSpecific: NULL PBX loaded");
        PvGetLocationInfo(provider);
        return 0;
    }
    if (text_is(params, size, "tapi/pbx/unload")) {
        SetNullPbxMode(false);
        LogLine(u" TSPI_lineDevSpecific: NULL PBX unloaded");
        PvGetLocationInfo(provider);
        return 0;
    }
    PvGetLocationInfo(provider);
    const PbxDefinition pbx = CurrentPbxDefinition();
    static constexpr const char* kUserTexts[] = {"tapi/pbx/user1", "tapi/pbx/user2",
                                                 "tapi/pbx/user3", "tapi/pbx/user4"};
    const WCHAR* command = nullptr;
    // Relies on the four user slots lying side by side: "tapi/pbx/user3" is n = 2 and takes
    // slots[kPbxUser1 + 2].
    for (int n = 0; n < 4; ++n)
        if (text_is(params, size, kUserTexts[n])) command = pbx.slots[kPbxUser1 + n];
    // Hangup is a fixed command and does not depend on the PBX definition's slots.
    if (text_is(params, size, "tapi/pbx/hangup")) command = u"^H";
    // Covers both a text that matched nothing and a user slot that is empty.
    if (!command || command[0] == 0) {
        LogLine(u"!TSPI_lineDevSpecific: Exiting line (OPERATIONUNAVAIL)");
        return LINEERR_OPERATIONUNAVAIL;
    }
    return ScheduleRequest(kActionDevSpecific, request, command, u"");
}

LONG LineSetCurrentLocation() {
    LogLine(u" TSPI_lineSetCurrentLocation");
    ProviderGuard guard;
    PvGetLocationInfo(LinePermanentProviderId());
    return 0;
}

}  // namespace mv::tsp
