// Files and the programs that the system starts by their published paths:
// the IP-telephony application ("NetVeil32.exe") and the device test wizard
// ("Vetwiz.exe"), which the hidden application starts, and the hidden
// application itself, which its clients start. Each is found by the "Path" value its installer
// published (the IP application's under the machine key "NetVeil32", the test wizard's as "Test
// Wizard Path" under "PvHide32"), else in the system folder, and counts as installed only when its
// file is there.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::win32 {

// 1 when the file can be opened for reading (it is closed again), 0 for an
// empty path, a folder or a failure.
int file_exists(const char* path);

// The program's path and 1, or an empty path and 0 when it is not installed.
int ip_app_program(std::string& path);
int test_wizard_program(std::string& path);
// The hidden application's program ("Path" under its own key, which it
// publishes at every start, else PvHide32.exe in the system folder).
int hidden_app_program(std::string& path);

// Starts the test wizard shown, without waiting: 32, or 0 when it is not
// installed or could not start.
DWORD run_test_wizard();

}  // namespace mv::win32
