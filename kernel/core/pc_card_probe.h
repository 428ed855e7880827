// Finding the PC card's UART among the serial controllers: the card answers
// with its identification string ("Mervanto PCMCIA") when its modem lines
// come on. The probe programs the controller's UART as the driver will use
// it (115200 bit/s, 8N1, FIFOs), raises DTR, RTS and OUT2, and reads what
// comes, sending 0x00 whenever the transmitter is empty, until each
// character of the string has arrived in turn.
//
// Every wait is bounded on the machine's clock: 1000 reads of the line
// control register, and 20 ms for each character of the string, so that a
// controller without the card cannot hold up the driver's start. A string
// that does not arrive whole (a character lost to a full receive FIFO) is
// asked for again by dropping and raising the modem lines, five tries in
// all. A
// controller that is not the card gets its registers back as they were
// (divisor, line and modem control, interrupt enable; FIFOs off), so it
// raises no interrupt and drives no line it did not before.
#pragma once

#include <string_view>

#include "platform/driverkit/resources.h"

namespace mv::kernel {

inline constexpr std::string_view kPcCardIdentification = "Mervanto PCMCIA";

// What becomes of the card's UART once the probe has found it: the driver
// that takes the card keeps it as the probe left it (nothing may interrupt
// before its handler is there); a probe that only looks raises no interrupt
// at all (its UART may share a line with one that a driver is serving) and
// gives the registers back as for any other UART.
enum class FoundCard { Take, GiveBack };

// True when the UART behind `port` is the PC card's.
bool probe_pc_card(const dk::PortRange& port, FoundCard found = FoundCard::Take);

}  // namespace mv::kernel
