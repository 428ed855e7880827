/*
 * Runs a kernel host that offers the loopback test devices.
 */
#include "platform/devio/testing/test_devices.h"

int main(int argc, char** argv) {
    return mv::khost::run_kernel_host(argc, argv, mv::devio_testing::install_test_devices);
}
