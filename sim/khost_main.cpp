// mvkhost: the kernel host of a session (host.h), with the simulated USB
// adapter built in. Started on demand by the first CreateFile of a device,
// or by the session start.
#include "platform/kernelhost/host.h"
#include "sim/usb/usb_sim_driver.h"

int main(int argc, char** argv) {
    return mv::khost::run_kernel_host(
        argc, argv, [](mv::khost::Host& host) { mv::sim::usb::install_usb_sim(host); });
}
