// The NT4 driver's settings: its service's Parameters key.
//
//   "ComPort"           string, "COM1": the serial controller to take;
//                       "COM0" asks for the PC card. Read as "COM" and a
//                       whole number ("COM07" is COM7, COM10 and above as
//                       written); a DWORD n is "COMn"; any other text is
//                       compared with the controllers' names as it stands.
//   "NoExclusive"       DWORD, 0: non-zero lets several handles open the
//                       device
//   "TraceDevice"       DWORD, 0: bit 0 connects the tracer
//   "TraceOutputLevel"  DWORD, 5
//   "TraceBreakLevel"   DWORD, 5
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::kernel {

struct DriverParameters {
    bool key_found = false;
    std::string com_port = "COM1";
    DWORD no_exclusive = 0;
    DWORD trace_device = 0;
    DWORD trace_output_level = 5;
    DWORD trace_break_level = 5;
};

// Reads "<registry path>\Parameters"; what is missing keeps its default.
DriverParameters read_driver_parameters(const std::string& registry_path);

// "COM7", "com07" -> "COM7"; a text of another form stays as it is.
std::string canonical_port_name(const std::string& text);

}  // namespace mv::kernel
