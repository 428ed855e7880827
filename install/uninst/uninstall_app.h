// The uninstaller application: its four modes, chosen by the command line,
// and the checks before a removal.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace mv::uninst {

enum class Mode {
    Components,   // empty: the component dialog
    Devices,      // "-pnp" (only "-" and the letters p, n, p are tested, case ignored)
    DeferredRun,  // "-U" and the deferred list's path (quoted or not)
    WaitingChild  // anything else: a process handle and a file
};

struct CommandLine {
    Mode mode = Mode::Components;
    std::string list_path;          // DeferredRun
    std::vector<std::string> args;  // WaitingChild
};

// The text after the program's name.
CommandLine parse_command_line(const std::string& text);
// The text after the program's name in a whole command line.
std::string command_line_tail(const std::string& whole);

// Runs the mode; the program ends when it returns.
int run_uninstaller(HINSTANCE instance, const CommandLine& line);

// The checks of both dialogs before a removal: administrator rights on the
// NT family, then the device-in-use loop (Retry asks again). False when the
// removal must not start.
bool may_start_removal(HWND owner);

// The message the component and device modes end with.
inline constexpr const char* kRestartText =
    "To finish uninstallation you must restart Windows or your computer.\n(Warning: Choosing not "
    "to restart may affect system stability).";

// The dialogs (each modal; their results are IDOK or IDCANCEL).
INT_PTR run_component_dialog(HINSTANCE instance);
INT_PTR run_device_dialog(HINSTANCE instance, HWND owner, bool preselect);
INT_PTR run_progress_dialog(HINSTANCE instance, const std::string& list_path);

}  // namespace mv::uninst
