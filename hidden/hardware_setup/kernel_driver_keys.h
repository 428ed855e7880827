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
// be opened or made is skipped and the others are still written. Writing
// them again changes nothing.
void RegisterKernelDriver();

// The driver's "ComPort": "COM" and the Com-Port setting in decimal
// ("COM3", "COM12"; 0 asks the driver for the PC card). The setting 99 (not
// configured) deletes the value instead, so the driver takes its default
// and the setting reads back as not configured. True when written or
// deleted.
bool WriteDriverComPort(DWORD com_port);

// The Com-Port that "ComPort" names: the whole decimal number after "COM"
// ("COM6" 6, "COM12" 12, "COM0" 0). A missing key or value, or a text that
// is not "COM" and digits (or a number beyond 32 bits), leaves
// `default_port`.
DWORD ReadDriverComPort(DWORD default_port);

}  // namespace mv::hidden
