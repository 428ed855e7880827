// The system's serial port driver, the service "Serial", as a driver built
// into the kernel host. At its start it takes every serial controller of the
// machine's hardware description that no other driver holds: it claims the
// controller's ports and interrupt and makes its device, "\Device\Serial<k>"
// with the DOS name of the controller ("COM2", opened as "\\.\COM2"). A
// controller another driver has claimed (LmNtDrv's) is left to it. Stopping
// the service gives the controllers back.
//
// The ports' own functions (settings, modem lines, reads and writes) are not
// served yet: opening a port fails with ERROR_INVALID_FUNCTION.
#pragma once

#include <string>
#include <vector>

namespace mv::platform {

// Registers the driver with the kernel under the name "Serial".
void install_serial_port_driver();

// The DOS names of the controllers the driver holds now ("COM2").
std::vector<std::string> serial_ports_held();

}  // namespace mv::platform
