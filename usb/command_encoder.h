// The command encoder: device commands as changes of the state report, the
// one output report that holds every output of the USB device, or as one
// of the other output reports.
//
// A state-report command changes its bits in the kept copy, and the whole
// copy is sent; after the send the tone code (byte 6 bits 0-4) goes back to
// 31 and the reset marker (byte 7 bit 7) is cleared in the copy, so each is
// sent once. h below is the command's high nibble (command >> 4), which
// several commands carry their parameter in.
//
// Pure: the caller keeps the copy under its lock and sends what the encoder
// answers.
#pragma once

#include "platform/core/win_types.h"
#include "usb/hid_report.h"

namespace mv::kdxusb {

// The state report's defaults, set at open and by command 63. Bytes 17 and 18
// keep their untouched bits.
void set_state_defaults(Report& state);
Report default_state_report();

struct Encoded {
    enum class Kind { none, state, other };
    Kind kind = Kind::none;
    Report report{};           // what to send
    bool reset_input = false;  // command 63: the last input state goes back to idle
};

// Encodes `command` with `data` (its low byte for most commands). For a state
// command `state` is changed and `report` is a copy of it; then call
// after_state_sent.
Encoded encode_command(Report& state, DWORD command, DWORD data);
void after_state_sent(Report& state);

}  // namespace mv::kdxusb
