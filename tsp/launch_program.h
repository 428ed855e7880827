// Starting a program from the provider (the PBX wizard of the configuration
// dialogs): by its full path with an argument vector, never through a shell,
// without inherited handles. On the NT family the program is shown (SW_SHOW)
// and, when asked, started on the interactive desktop "WinSta0\Default";
// elsewhere it gets the given show mode and no desktop. It waits up to 2 s
// for the program to take input and, when asked to wait, until it ended.
//
// One start at a time per process: a start asked for while another waits is
// refused, and like every failure answers 0 (the last error set). 32 is
// the answer of a started program.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr DWORD kLaunchSucceeded = 32;

DWORD LaunchProgram(const WCHAR* program, const std::vector<std::u16string>& arguments,
                    int show_mode, bool on_interactive_desktop, bool wait);

}  // namespace mv::tsp
