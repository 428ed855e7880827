/*
 * Decides from its arguments alone whether a command may go out while another is in flight, what
 * it becomes on the attached device, and which call states it implies. is_long and let_through
 * feed admit; convert, call_state_effect and is_timeout stand on their own. Nothing is remembered
 * between calls, so the caller supplies the command in flight and the current states, and applies
 * the results itself.
 */
#include "hidden/processor/send_rules.h"

#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "common/model_name.h"
#include "common/system_commands.h"

namespace mv::hidden::send_rules {
namespace {

namespace dc = device_command;
namespace wc = wave_command;

// The oldest revision that can mute the computer's audio to the line.
constexpr DWORD kFirstRevisionWithLineMute = 45;

bool is_device_taking(DWORD command) {
    switch (command) {
        case wc::kSuspendCom:
        case wc::kResumeCom:
        case wc::kOpenCom:
        case wc::kCloseCom:
        case wc::kOpenForQuery:
        case wc::kCloseAfterQuery:
        case wc::kResetWaveOut:
        case wc::kResetWaveIn:
            return true;
        default:
            return false;
    }
}

DWORD unless_offering(DWORD state, DWORD to) {
    return state == call_state::kOffering ? state : to;
}

}  // namespace

bool is_long(DWORD command) {
    // Below 4096 the low nibble decides: 33 is 0x21, so long; 138 is 0x8A, so short. Above that
    // only the listed commands count, so 4113 is short although its nibble is 1.
    if (command < 4096) {
        const DWORD nibble = command & 0x0F;
        return nibble == 1 || nibble == 8;
    }
    return is_device_taking(command);
}

bool let_through(DWORD command) {
    return command == dc::kDial || dc::is_switching(command) || (command & 0x0F) == 2 ||
           is_device_taking(command);
}

Admission admit(DWORD being_sent, DWORD command) {
    // let_through is tested before the command's own length, so 4161 goes out during query 33
    // although it is long itself.
    if (being_sent == 0 || !is_long(being_sent) || let_through(command)) return Admission::Send;
    const bool gives_or_takes = being_sent == wc::kResumeCom || being_sent == wc::kOpenCom ||
                                being_sent == wc::kOpenForQuery;
    if (!is_long(command) && !gives_or_takes) return Admission::Queue;
    return Admission::Refuse;
}

Conversion convert(DWORD command, DWORD model, DWORD revision, bool line_usable) {
    Conversion c{command};
    if (c.command == dc::kSwitchPhoneIpLineCanMute &&
        (model_family_of(model) == model_family::kJr || revision < kFirstRevisionWithLineMute)) {
        c.command = dc::kSwitchPhoneLineIp;
        c.to_line_ip = true;
    }
    // Tests the result of the step above: 106 on an older device without a usable line becomes 26,
    // then 10, and both flags are set.
    if ((c.command == dc::kSwitchPhoneLineIp || c.command == dc::kSwitchPhoneIpLineCanMute) &&
        !line_usable) {
        c.command = dc::kSwitchPhoneIp;
        c.to_phone_ip = true;
    }
    return c;
}

CallStateEffect call_state_effect(DWORD command, DWORD pstn, DWORD ip, bool handset_on_hook) {
    CallStateEffect e{true, pstn, ip};
    switch (command) {
        case dc::kSwitchPhoneIp:
            e.pstn = unless_offering(pstn, call_state::kIdle);
            break;
        case dc::kSwitchPhoneLineIp:
        case dc::kSwitchHold:
        case dc::kSwitch90:
        case dc::kSwitchPhoneIpLineCanMute:
        case dc::kSwitch122:
            e.pstn = call_state::kConnected;
            break;
        case dc::kSwitch42:
            e.ip = call_state::kIdle;
            e.pstn = unless_offering(pstn, call_state::kIdle);
            break;
        case dc::kSwitchIdle:
            e.ip = call_state::kIdle;
            // With the handset off hook the PSTN state is kept, so a connected call stays
            // connected.
            if (handset_on_hook) e.pstn = unless_offering(pstn, call_state::kIdle);
            break;
        default:
            e.changes = false;
            break;
    }
    return e;
}

bool is_timeout(DWORD command, LONG result) {
    switch (command) {
        case dc::kQueryModel:
        case dc::kQueryRevision:
        case dc::kQueryRegister40:
        case dc::kQueryRegister56:
        case dc::kQueryRegister72:
        case dc::kQueryRegister88:
            return result == 0;
        case dc::kQueryCapabilities:
        case dc::kQueryPartSerial:
            return result == -1;
        default:
            return false;
    }
}

}  // namespace mv::hidden::send_rules
