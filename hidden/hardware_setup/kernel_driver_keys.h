// The kernel driver's service keys as the hidden application writes them on
// the NT family: the service LmNtDrv (a kernel driver of system start in
// the group "Extended Base"), its Parameters (the trace settings), its
// Devices keys and its event-log source; and the port the driver is to take
// ("ComPort" in its Parameters).
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

inline constexpr const char* kDriverServiceKey = "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv";
inline constexpr const char* kDriverParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Parameters";

// Writes every key and value of the service, key by key; a key that cannot
// be opened or made is skipped and the others are still written.
void register_kernel_driver();

// The driver's "ComPort": "COM" and the Com-Port setting in decimal
// ("COM3", "COM12"; 0 asks the driver for the PC card). The setting 99 (not
// configured) deletes the value instead, so the driver takes its default.
// True when written or deleted.
bool write_driver_com_port(DWORD com_port);

}  // namespace mv::hidden
