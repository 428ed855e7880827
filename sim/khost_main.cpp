// mvkhost: the kernel host of a session (platform/kernelhost/host.h), with
// the simulated hardware built in: the USB adapter, and the machine with its
// COM ports and the serial adapter that the kernel drivers (loaded by name)
// reach; the system's drivers start with it. Started on demand by the first CreateFile of a device,
// or by the session start.
#include "platform/driverkit/kernel.h"
#include "platform/kernelhost/host.h"
#include "sim/serial/serial_sim_driver.h"
#include "sim/usb/usb_sim_driver.h"

int main(int argc, char** argv) {
    return mv::khost::run_kernel_host(argc, argv, [](mv::khost::Host& host) {
        mv::sim::usb::install_usb_sim(host);
        mv::sim::serial::install_serial_machine(host);
        mv::dk::install_driver_loader(host);
        mv::dk::start_system_drivers();
    });
}
