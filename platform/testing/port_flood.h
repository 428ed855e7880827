// Test support: what a hostile peer does to a process's message port, and
// how much of the process it costs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::testing {

// A number from /proc/<pid>/status ("Threads", "VmRSS" in kB), -1 when the
// process or the field is not there.
long process_status(pid_t pid, const char* field);

// Opens `count` connections to the message port of process `pid` in the
// current session, each beginning a WM_COPYDATA frame to `target` that
// announces the largest payload and then stalls. Answers the connections
// (non-blocking); the caller closes them.
std::vector<int> open_stalled_frames(pid_t pid, HWND target, int count);

// Of these connections (stream or packet sockets), how many the other side
// has ended.
int count_ended(const std::vector<int>& connections);

}  // namespace mv::testing
