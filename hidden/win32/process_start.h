// Starting the programs the hidden application starts (the IP-telephony
// application, the test wizard) and finding their files. Paths are Windows
// paths on the session's drive; a program is started by its full path with
// the path quoted in its command line, never through a shell (the shared
// routines of common/process_start.h and common/program_paths.h).
#pragma once

#include <string>
#include <vector>

namespace mv::hidden {

enum class StartMode { Shown, Hidden };

bool program_file_exists(const std::string& path);
// A file of the system folder.
std::string system_folder_file(const std::string& name);
// Starts the program without waiting for it.
bool start_program(const std::string& path, const std::vector<std::string>& args, StartMode mode);
// This program's full file name.
std::string own_program_path();

}  // namespace mv::hidden
