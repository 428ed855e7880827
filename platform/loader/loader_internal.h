// Shared by the files of the loader: what the running program is, and how
// the files of modules and programs are found on the simulated drive.
#pragma once

#include <string>
#include <string_view>

namespace mv::platform {

// Environment variables with which CreateProcess tells a child who it is.
inline constexpr const char* kProgramVariable = "MERVANTO_PROGRAM";
inline constexpr const char* kCommandLineVariable = "MERVANTO_CMDLINE";
inline constexpr const char* kShowVariable = "MERVANTO_SHOW";

// True when kProgramVariable names the program that is running (and so the
// other variables were meant for it).
bool started_by_create_process();

// The running program's Windows path and its folder.
std::string program_windows_path();
std::string program_windows_folder();

// The file name part of a Windows path.
std::string_view file_name_part(std::string_view path);

// A found file: its full Windows path and its host path.
struct FoundFile {
    std::string windows;
    std::string host;
};

// Looks for `name` (a bare file name or a Windows path) as the loader and the
// process starter do: a path is tried as given; a bare name in the folders
// listed, in order. False with the last error ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND (or the path's refusal) when nothing is there.
bool find_file(std::string_view name, const std::string* folders, size_t folder_count,
               FoundFile* found);

// Calls DllMain(DLL_PROCESS_DETACH) of every loaded library, as the process
// ends.
void detach_libraries_at_exit();

}  // namespace mv::platform
