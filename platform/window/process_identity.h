// Who a process is, across the session: its pid and the kernel's start time
// of that pid. Together they name one process even when the pid is reused,
// so an entry left behind by a process that died is recognised as dead.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace mv::platform {

// The start time (clock ticks since boot) of the calling process; computed
// again after a fork.
std::uint64_t own_start_time();

// True while process `pid` with that start time still runs. A zombie (ended,
// not yet reaped) counts as dead: its windows and sockets are already gone.
bool process_alive(pid_t pid, std::uint64_t start_time);

// The process a thread id of the system belongs to, or 0 when there is none.
pid_t process_of_thread(pid_t tid);

}  // namespace mv::platform
