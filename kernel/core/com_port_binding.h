// Starting a driver of the device core on the UART of a COM port: the
// driver's Parameters ("ComPort" and "NoExclusive", and the tracer's
// settings), the serial controller of that name in the hardware
// description, its port range and interrupt claimed, and one device, unit 0
// ("\Device\LmDevice0", opened as "\\.\LmDevice0").
#pragma once

#include <cstdint>
#include <string>

#include "kernel/core/lm_port_device.h"
#include "platform/driverkit/driver.h"

namespace mv::kernel {

struct ComPortDriverSpec {
    Flavor flavor;
    const char* tracer_name;   // "LMNTDRV"
    const char* event_source;  // the event log's source
    std::uint32_t pool_tag;
};

struct ComPortParameters {
    std::string com_port = "COM1";
    DWORD no_exclusive = 0;
    DWORD trace_device = 0;
    DWORD trace_output_level = 5;
    DWORD trace_break_level = 5;
};

// Reads the Parameters key under the driver's registry path; a missing key
// or value keeps its default. "ComPort" may be a string or a number (n is
// "COMn").
ComPortParameters read_com_port_parameters(const std::string& registry_path);

NTSTATUS start_com_port_driver(dk::DriverObject* driver, const char* registry_path,
                               const ComPortDriverSpec& spec);

}  // namespace mv::kernel
