// Starting the system's programs: by full path with an argument vector, never
// through a shell (the command line the program is given quotes every
// argument that needs it), without inherited handles, optionally on the
// interactive desktop, optionally waiting until the program has ended.
//
// One start at a time per process: a start asked for while another is in
// progress is refused, and the refusal is a failure like any other.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::win32 {

// The result of a start that succeeded; 0 is a failure (last error set).
inline constexpr DWORD kStartSucceeded = 32;

enum class StartWait { NoWait, UntilEnded };

// `program` is a Windows path; `show` the show value (SW_...) the program is
// given. With `interactive_desktop` the program starts on "WinSta0\Default"
// (and fails when that desktop refuses). Waiting polls the exit code once a
// second until the program has ended; an exit code that cannot be read
// counts as ended. A second start while one runs fails with ERROR_BUSY.
DWORD start_process(const std::string& program, const std::vector<std::string>& args, int show,
                    bool interactive_desktop, StartWait wait);
// The same for a whole command line: split into the program and its
// arguments by the Windows rules (nothing in it is read by a shell), the
// program searched as CreateProcess searches a first word without a folder.
DWORD start_command_line(const std::string& command_line, int show, bool interactive_desktop,
                         StartWait wait);

}  // namespace mv::win32
