// A test driver: the device core in its WDM flavour on the UART of a COM
// port, offered as "\\.\LmDevice0" as LmNtDrv offers its own, so that tests
// reach the WDM behaviour through the kernel host without plug and play.
#include "kernel/lmntdrv/lm_driver.h"
#include "platform/driverkit/pool.h"

extern "C" NTSTATUS DriverEntry(mv::dk::DriverObject* driver, const char* registry_path) {
    return mv::kernel::start_lm_driver(
        driver, registry_path,
        {mv::kernel::Flavor::Wdm, "LMWDMCORE", "LmWdmCore", mv::dk::pool_tag("Wdm ")});
}
