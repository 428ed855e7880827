// The simulated machine inside the kernel host: the machine (its COM ports
// and the serial adapter) attached to the driver framework as the drivers'
// hardware, and its steering verbs, which tests and the session tool use.
//
//   serialsim plug [COMn] | unplug [COMn] | port COMn empty|bare|16450|adapter|modem
//   serialsim modem COMn [clear]    the command lines the modem was sent
//   serialsim [-p COMn] <command>   (the first port with an adapter when no -p)
//     ring [on,off[,...]] [count] | ring stop
//     callerid <number|O|P> [name] | cid-bytes <hex>
//     offhook | onhook | key <0-9|*|#|A-D> | flash | headset in|out [2]
//     linecurrent on|off | cts on|off | progress <event>[,<event>...]
//     identity model <n> | revision <n> | caps <hex>  (replies 192, 193, 226)
//     event <code> [parameter] | long <code> <hex>
//     fault noanswer|junk [n]|late [characters]|framing|overrun|breakinpayload|
//           wrongreset [code]
//     say tone <hz> <ms> | say wav <file> | say counter | say silence
//     heard <file> | heard count | heard counter
//     commands [clear] | state
//     avr show | avr wiring 0|1 | avr flash [from count] | avr load <file> | avr clear
//     avr violations [clear] | avr instructions [clear]
//     avr fault nosync|offset <bits>|flipecho [n]|stuck <address> <value>|none
//       (the controller's programming interface, avr_programmer.h)
//   machine clock real|virtual | advance <ms> | show
//   pccard ...   (pc_card_slots.h)
//
// Files are Windows paths on the session's drive ("C:\...") or absolute
// paths of the host.
#pragma once

#include <string>
#include <vector>

#include "platform/kernelhost/host.h"
#include "sim/serial/serial_machine.h"

namespace mv::sim::serial {

// Makes the session's machine, attaches it to the kernel and adds its verbs.
void install_serial_machine(khost::Host& host);

// "COM2" -> 2, "COM12" -> 12; 0 when it is no COM port of the machine.
int com_port_number(const std::string& name);

// The verbs' work on a machine (for tests of the steering itself).
khost::ControlReply steer_serial(SerialMachine& machine, const std::vector<std::string>& args);
khost::ControlReply steer_machine(SerialMachine& machine, const std::vector<std::string>& args);

}  // namespace mv::sim::serial
