// Where the telephone set is switched: the idle switching when no call is
// active, the hold switching between a PSTN call and an IP call, and the
// preparation of the IP line for an IP call.
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/calls/idle_switching.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace wc = wave_command;

constexpr DWORD kHoldSettleMs = 200;

}  // namespace

void CommandProcessor::set_idle_switching(bool handset_check) {
    set_idle_switching(holders(), handset_check);
}

void CommandProcessor::set_idle_switching(const Holders& h, bool handset_check) {
    if (debouncing()) {
        hide_log(" 88888888888 Skipping SetIdleSwitching (debouncing) 888888888");
        return;
    }
    const DWORD command = idle_switching_command(h, pstn_line_usable(), default_switching_);
    if (command == default_switching_ && handset_check && state_.handset_off_hook) {
        hide_log(" *&*&* Skipping DEFAULT_SWITCHING - Handset off-hook *&*&*");
        return;
    }
    send(command, 0);
}

void CommandProcessor::hold_switching(bool pstn_call, bool ip_call) {
    if (!pstn_call && !ip_call) {
        set_idle_switching();
        wait(kHoldSettleMs);
        send(wc::kHoldIpStreamsOff, 0);
    } else if (pstn_call && !ip_call) {
        send(dc::kSwitchPhoneIpLineCanMute, 0);
        wait(kHoldSettleMs);
        send(wc::kHoldIpStreamsOn, 0);
    } else if (ip_call && !pstn_call) {
        send(dc::kSwitchHold, 0);
        wait(kHoldSettleMs);
        send(wc::kHoldIpStreamsOff, 0);
    } else {
        send(dc::kSwitchPhoneIpLineCanMute, 0);
        wait(kHoldSettleMs);
        send(wc::kHoldIpStreamsOff, 0);
    }
    refresh_call_dialog();
}

// A PSTN call in progress is put on hold; otherwise the set goes to the
// computer.
void CommandProcessor::prepare_ip_line() {
    const DWORD pstn = state_.pstn_call_state;
    if (pstn != call_state::kIdle && pstn != call_state::kOffering) {
        hold_switching(false, true);
        return;
    }
    if (state_.current_switching != dc::kSwitchPhoneIp) send(dc::kSwitchPhoneIp, 0);
    if (state_.ip_streams_held) send(wc::kHoldIpStreamsOff, 0);
}

}  // namespace mv::hidden
