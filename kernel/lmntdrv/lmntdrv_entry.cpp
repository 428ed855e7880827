// LmNtDrv: the NT4 kernel-mode driver of the serial and PC-card models. It
// takes the UART of the COM port its "ComPort" parameter names (or finds the
// PC card's, "COM0") and offers the device "\\.\LmDevice0" (the device core
// in its NT4 flavour).
#include "kernel/lmntdrv/lm_driver.h"
#include "platform/driverkit/pool.h"

extern "C" NTSTATUS DriverEntry(mv::dk::DriverObject* driver, const char* registry_path) {
    return mv::kernel::start_lm_driver(
        driver, registry_path,
        {mv::kernel::Flavor::Nt4, "LMNTDRV", "LmNtDrv", mv::dk::pool_tag("LmNt")});
}
