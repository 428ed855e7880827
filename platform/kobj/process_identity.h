// Who a process is, across the session: its pid and the time it started (in
// clock ticks since boot, from /proc), so that a pid the kernel has given to
// a new process is not taken for the one that died.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"

namespace mv::platform {

// The calling process's start time (read once per process, again after fork).
std::uint64_t own_start_time();

// The start time of the running process `pid`, or 0 when it cannot be read.
std::uint64_t process_start_time(DWORD pid);

// True while the process `pid` that started at `start_time` runs. A zombie
// (ended, not yet reaped) counts as gone.
bool process_alive(DWORD pid, std::uint64_t start_time);

}  // namespace mv::platform
