// mvkhost: the kernel host of a session (host.h). Started on demand by the
// first CreateFile of a device, or by the session start.
#include "platform/kernelhost/host.h"

int main(int argc, char** argv) {
    return mv::khost::run_kernel_host(argc, argv, [](mv::khost::Host&) {});
}
