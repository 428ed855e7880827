/*
 * Translates a requested terminal mode into switching and mute commands for the device, and
 * derives the current media mode back from the line object. A media mode is checked against the
 * extended capabilities before anything is applied, and its mutes are compared with the flags of
 * the line object. The ringer and hookswitch bits take a separate path, which stores them on the
 * line, sets the default switching and then the current one. The two report functions only tell
 * TAPI that terminals changed.
 */
#include "tsp/terminal_routing.h"

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/device_commands.h"
#include "tsp/device_event_handler.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/switching.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;

// Covers the bits 32, 64 and 128; others are dropped before the lookup. So 0x78 becomes 0x60 (96),
// and 0x18 alone becomes 0, the mode that holds the line.
constexpr DWORD kModeMask = 0xE0;

struct ModeRule {
    DWORD capability;  // of the extended word
    const WCHAR* refusal;
};

// The capability a mode needs and the line logged without it; null for a
// mode that is none.
const ModeRule* rule_of(DWORD mode) {
    static constexpr ModeRule kNone{0x4, u"!TSPI_lineSetTerminal: 0 (OPERATIONUNAVAIL)"};
    static constexpr ModeRule kToLine{
        0x100, u"!TSPI_lineSetTerminal: LINETERMMODE_MEDIATOLINE (OPERATIONUNAVAIL)"};
    static constexpr ModeRule kFromLine{0x1,
                                        u"!TSPI_lineSetTerminal: MEDIAFROMLINE (OPERATIONUNAVAIL)"};
    static constexpr ModeRule kBoth{
        0x4, u"!TSPI_lineSetTerminal: LINETERMMODE_MEDIABIDIRECT (OPERATIONUNAVAIL)"};
    switch (mode) {
        case 0:
            return &kNone;
        case kMediaToLine:
            return &kToLine;
        case kMediaFromLine:
            return &kFromLine;
        case kMediaBoth:
        case kMediaBidirectional:
            return &kBoth;
        // The sums 160, 192 and 224 also fit the mask but match no case, so they are refused.
        default:
            return nullptr;
    }
}

// Sets a mute to `muted`, sending only when it changes.
void mute(BYTE flag, bool muted, DWORD mute_command, DWORD lift_command) {
    // Any nonzero flag counts as muted. The flag is only read here, and the result of the send is
    // not passed on.
    if ((flag != 0) != muted) SendDeviceCommand(muted ? mute_command : lift_command, 0, 0);
}

void mute_to_line(bool muted) {
    mute(TheLineData().audio_to_line_muted, muted, dc::kAudioToLineMute, dc::kAudioToLineOn);
}

void mute_from_line(bool muted) {
    mute(TheLineData().audio_from_line_muted, muted, dc::kAudioFromLineMute, dc::kAudioFromLineOn);
}

}  // namespace

DWORD GetMediaTerminalMode() {
    const ATSPLineData& line = TheLineData();
    // Tested before the mutes because applying mode 0 lifts both of them before it holds the line;
    // without this test such a line would read as 96.
    if (line.switching == dc::kSwitchHold) return 0;
    DWORD mode = 0;
    if (!line.audio_from_line_muted) mode |= kMediaFromLine;
    if (!line.audio_to_line_muted) mode |= kMediaToLine;
    return mode;
}

LONG ApplyMediaTerminalMode(DWORD modes, bool act) {
    const DWORD mode = modes & kModeMask;
    const ModeRule* rule = rule_of(mode);
    if (!rule) {
        LogLine(u"!TSPI_lineSetTerminal: ILLEGAL MODE (OPERATIONUNAVAIL)");
        return LINEERR_OPERATIONUNAVAIL;
    }
    if (!(GetExtCapabilities() & rule->capability)) {
        LogLine(rule->refusal);
        return LINEERR_OPERATIONUNAVAIL;
    }
    // A call without `act` ends here, after the same checks but before any switching or mute.
    if (!act) return 0;
    switch (mode) {
        case 0:
            mute_to_line(false);
            mute_from_line(false);
            SetSwitching(dc::kSwitchHold, 0);
            break;
        case kMediaToLine:
            SetSwitching(dc::kSwitchPhoneIpLineCanMute, 0);
            mute_to_line(false);
            mute_from_line(true);
            break;
        case kMediaFromLine:
            SetSwitching(dc::kSwitchPhoneIpLineCanMute, 0);
            mute_to_line(true);
            mute_from_line(false);
            break;
        // Only 96 and 128 arrive here, as rule_of() gave null for the remaining values.
        default:
            mute_to_line(false);
            mute_from_line(false);
            SetSwitching(dc::kSwitchPhoneIpLineCanMute, 0);
            break;
    }
    return 0;
}

LONG SetTerminalRouting(DWORD modes) {
    ATSPLineData& line = TheLineData();
    // Stored before any command is sent, so the bits stay on the line even when a command fails.
    line.terminal_modes = modes & (kTerminalRingerOnSet | kTerminalHookswitchOnSet);
    const bool ring_set = (line.terminal_modes & kTerminalRingerOnSet) != 0;
    const DWORD switching = ring_set ? dc::kSwitchIdle : dc::kSwitchPhoneIp;
    LONG reply = SendDeviceCommand(client_command::kSetDefaultSwitching, switching, 0);
    // When the default could not be set, the current switching is left alone and `reply` keeps
    // that error.
    if (reply >= 0 && line.switching != switching) {
        LogLine(ring_set ? u" *** SWITCH to Ring the phone (2) !!! - TerminalMode... ***"
                         : u" *** SWITCH to STOP Ringing the phone !!! - TerminalMode... ***");
        reply = SetSwitching(switching, 0);
    }
    // Does not depend on `reply`: the handler hears of the hook even after a failed command. The
    // ringer bit alone picks the event.
    if (HandsetOffHook())
        DeviceEventHandler(0,
                           ring_set ? system_event::kVirtualOffHook : system_event::kVirtualOnHook,
                           system_event::kLinePstn, nullptr, 0);
    return reply < 0 ? reply : 0;
}

void ReportTerminalCallInfo() {
    const ATSPLineData& line = TheLineData();
    // Without an event procedure or an active call nothing is logged or sent; a consult call is
    // not considered.
    if (!line.line_event_proc || !line.active) return;
    LogLine(u" *** LINE_CALLINFO (Terminals) ***");
    SendLineEvent(line.active->htCall, LINE_CALLINFO, LINECALLINFOSTATE_TERMINAL);
}

void ReportTerminalChange() {
    ReportLineStates(LINEADDRESSSTATE_TERMINALS, u" *** LINE_ADDRESSSTATE (Terminals) ***",
                     LINEDEVSTATE_TERMINALS, u" *** LINE_LINEDEVSTATE (Terminals) ***");
}

}  // namespace mv::tsp
