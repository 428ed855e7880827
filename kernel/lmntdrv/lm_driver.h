// The NT4 driver's entry and unload: its settings, its tracer, its device.
//
// Entry: the Parameters key is read (a missing key is logged as 0x80070002
// "Can't open registry path <path>\Parameters. Using default parameters",
// with the path as dump data, and the defaults are used); the tracer
// "LMNTDRV" is connected when bit 0 of "TraceDevice" is set ("Tracing
// enabled"); the device, unit 0, is built with the flags 12 (buffered and
// exclusive) or 4 ("NoExclusive"), and published as "\Device\LmDevice0"
// with the DOS name "LmDevice0" ("\\.\LmDevice0"). A device that fails is
// deleted and its status answered: the driver then leaves nothing behind.
// Unload traces "Unload called"; the kernel then deletes the device.
//
// The same binding serves a test driver of the WDM flavour on a COM port.
#pragma once

#include <cstdint>

#include "kernel/core/lm_port_device.h"
#include "platform/driverkit/driver.h"

namespace mv::kernel {

struct LmDriverSpec {
    Flavor flavor;
    const char* tracer_name;   // "LMNTDRV"
    const char* event_source;  // the event log's source
    std::uint32_t pool_tag;
};

NTSTATUS start_lm_driver(dk::DriverObject* driver, const char* registry_path,
                         const LmDriverSpec& spec);

}  // namespace mv::kernel
