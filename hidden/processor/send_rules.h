// The rules that keep device commands from overlapping and adapt them to
// the attached device before they are sent. Pure functions; the sending
// state that applies them is hidden/processor/command_sender.h.
//
// Long commands are the queries (commands below 4096 whose low nibble is 1
// or 8) and the system commands that take or release the device (4144,
// 4145, 4160, 4161, 4176, 4177, 4200, 4201). While a long command is being
// sent, only the commands that are always let through go at once: 140, the
// switching commands, commands whose low nibble is 2 and the long system
// commands above. Any other short command waits in the async queue, unless
// the command being sent takes or gives back the device (4145, 4160, 4176),
// when it is refused like a long one.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden::send_rules {

bool is_long(DWORD command);
bool let_through(DWORD command);

enum class Admission { Send, Queue, Refuse };

// What becomes of `command` while `being_sent` (0: nothing) is being sent.
Admission admit(DWORD being_sent, DWORD command);

// The conversions for older devices: 106 (set on the line, the computer's
// audio muted to the line) becomes 26 for family 8 or a revision below 45;
// 26 and 106 become 10 when the PSTN line is not usable.
struct Conversion {
    DWORD command = 0;
    bool to_line_ip = false;   // 106 became 26
    bool to_phone_ip = false;  // became 10
};
Conversion convert(DWORD command, DWORD model, DWORD revision, bool line_usable);

// How a switching command changes the call states (offering stays
// offering): 10 the PSTN call idle; 26, 74, 90, 106, 122 connected; 42 both
// idle; 58 the IP call idle and, with the handset on hook, the PSTN call.
struct CallStateEffect {
    bool changes = false;
    DWORD pstn = 0;
    DWORD ip = 0;
};
CallStateEffect call_state_effect(DWORD command, DWORD pstn, DWORD ip, bool handset_on_hook);

// The answer of a query that got no reply: 0, or -1 for 33 and 49. True
// for the queries whose time-out is logged (1, 17, 33, 40, 49, 56, 72, 88).
bool is_timeout(DWORD command, LONG result);

}  // namespace mv::hidden::send_rules
