// The program's run: single instance, forwarding of a second start's verbs,
// the hidden window, the message loop and the clean-up.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

class HiddenApp;

// Runs the hidden application with its command line; the result is the
// program's exit code.
int run_hidden_application(const std::string& command_line);

// Runs the command-line verb for `target`: this instance's own window
// (forwarded false) or the running instance's (forwarded true). `app` is
// the application of this process.
void run_verbs(const std::string& command_line, HWND target, bool forwarded, HiddenApp& app);

// Registers the class "PvTspHiddenWindow" and creates the hidden window; 0
// when it cannot be created.
HWND create_hidden_window(HiddenApp& app);

}  // namespace mv::hidden
