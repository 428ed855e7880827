// Devices for the tests of device I/O, in a kernel host built for them.
//
// "\\.\MvTestShared" (also the interface path kTestInterfacePath) and
// "\\.\MvTestExclusive" are loopback devices: a write completes at once and
// its bytes fill the oldest pending read of any file of that device (or wait
// for the next read); reads pend until then. Device controls:
//   kIoctlEcho         output = input
//   kIoctlFailWithData writes the output, then fails (STATUS_UNSUCCESSFUL)
//   kIoctlOverflow     writes the output, then STATUS_BUFFER_OVERFLOW
//   kIoctlPend         waits until cancelled
//   kIoctlReadOnly     echo, needs read access
// Steering: "testdev stats" answers "creates=N cleanups=N closes=N pending=N"
// for the shared device; "testdev unplug" removes both devices as a pulled
// adapter would be; "testdev plug" adds them again.
#pragma once

#include "platform/devio/devio.h"
#include "platform/kernelhost/host.h"

namespace mv::devio_testing {

inline constexpr const char* kTestInterfacePath =
    "\\\\?\\root#mvtest#0000#{9c9bd3c2-5d0e-4f3b-9a55-0d7c2b7a6e11}";
inline constexpr GUID kTestInterfaceClass = {
    0x9c9bd3c2, 0x5d0e, 0x4f3b, {0x9a, 0x55, 0x0d, 0x7c, 0x2b, 0x7a, 0x6e, 0x11}};

inline constexpr DWORD kIoctlEcho =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD kIoctlFailWithData =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD kIoctlOverflow =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD kIoctlPend =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD kIoctlReadOnly =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_READ_ACCESS);

void install_test_devices(khost::Host& host);

}  // namespace mv::devio_testing
