// The web browser and the help pages. The browser is the program of the
// default value of HKEY_CLASSES_ROOT "http\shell\open\command": the text
// from its start (a leading quote skipped) up to and including the first
// ".exe" (any case). A page is opened by starting that program with the
// page as its one argument, shown, without waiting; nothing of the page or
// of the registry text is ever read by a shell.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::win32 {

// The browser program's path, or empty when none is registered or its
// command holds no ".exe".
std::string browser_program();
// The command as text: the program in quotes and a blank, or empty.
std::string browser_command();

// The command line of a help page as it is logged: "%s %s" of the browser
// command and the page.
std::string help_command_line(const std::string& page);

// Starts the browser with the page: 32, or 0 when there is no browser, no
// page or the start failed.
DWORD open_help_page(const std::string& page);

// The machine value ("PvHide32") that holds the help page: "Desktop Main Help
// URL" when the PSTN line is usable, else "PCMCIA Main Help URL".
const char* help_page_value(bool pstn_line_usable);

}  // namespace mv::win32
