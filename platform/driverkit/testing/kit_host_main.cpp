// A kernel host that loads drivers by name and has no machine, for the
// framework's tests.
#include "platform/driverkit/kernel.h"
#include "platform/kernelhost/host.h"

int main(int argc, char** argv) {
    return mv::khost::run_kernel_host(
        argc, argv, [](mv::khost::Host& host) { mv::dk::install_driver_loader(host); });
}
