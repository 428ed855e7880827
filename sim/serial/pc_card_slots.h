// The PC-card slots of the simulated machine. A card goes into the port slot
// of a COM port (its UART answers at that port's addresses and interrupt)
// and is seen as the session's Windows sees it: on NT4 (and 95/98) as one
// more serial controller of the hardware description, found by a driver's
// start; on 2000 and XP as a plug-and-play device node that the bus reports,
// started with the card's driver (KdxVelorand) and its resources.
//
//   pccard insert [COMn]   a card into a slot (COM3, COM4, COM2 when none is
//                          named)
//   pccard eject [COMn]    taken out in order: on 2000/XP the node's removal
//                          is asked for first, and a refusal keeps the card
//   pccard pull [COMn]     pulled out at once (a surprise removal)
//   pccard stop [COMn]     2000/XP: query stop and stop the node
//   pccard start [COMn]    2000/XP: start it again
//   pccard state           the slots and the device nodes
// A command without a slot takes the first slot with a card. The card's
// device is steered as any adapter: serialsim -p COMn <command>.
#pragma once

#include <string>
#include <vector>

#include "platform/kernelhost/host.h"
#include "sim/serial/serial_machine.h"

namespace mv::sim::serial {

khost::ControlReply steer_pccard(SerialMachine& machine, const std::vector<std::string>& args);

}  // namespace mv::sim::serial
