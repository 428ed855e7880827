/*
 * Picks the switching command in steps: an unusable PSTN line settles it, then comes a first
 * choice, then overrides by kind of client.
 */
#include "hidden/calls/idle_switching.h"

#include "common/device_command_codes.h"

namespace mv::hidden {

DWORD idle_switching_command(const Holders& h, bool pstn_line_usable, DWORD default_switching) {
    using namespace device_command;
    if (!pstn_line_usable) return kSwitchPhoneIp;
    // Among holders with clients, kSwitchIdle survives only for both kinds without the IP default.
    DWORD command = (h.pstn_clients || h.ip_clients || !h.on || !h.default_handler_is_ip)
                        ? kSwitchIdle
                        : kSwitchPhoneIp;
    if (h.pstn_only())
        command = default_switching;
    else if (h.ip_only())
        command = kSwitchPhoneIp;
    else if (h.both() && h.default_handler_is_ip)
        command = kSwitchPhoneIp;
    return command;
}

}  // namespace mv::hidden
