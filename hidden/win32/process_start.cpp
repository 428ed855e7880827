/*
 * Wraps the shared file and process routines and two Windows path queries, reporting failure as
 * false or an empty string.
 */
#include "hidden/win32/process_start.h"

#include "common/process_start.h"
#include "common/program_paths.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/window/window.h"

namespace mv::hidden {

bool program_file_exists(const std::string& path) {
    return win32::file_exists(path.c_str()) != 0;
}

std::string system_folder_file(const std::string& name) {
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectory(folder, sizeof folder);
    // A buffer that is too small yields the required size, so both failure and a cut path end as
    // an empty string.
    if (n == 0 || n >= sizeof folder) return {};
    return std::string(folder, n) + "\\" + name;
}

bool start_program(const std::string& path, const std::vector<std::string>& args, StartMode mode) {
    const int show = mode == StartMode::Hidden ? SW_HIDE : SW_SHOWNORMAL;
    return win32::start_process(path, args, show, false, win32::StartWait::NoWait) ==
           win32::kStartSucceeded;
}

std::string own_program_path() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileName(0, path, sizeof path);
    // A truncated name returns the full buffer size, hence the test for equality.
    if (n == 0 || n >= sizeof path) return {};
    return std::string(path, n);
}

}  // namespace mv::hidden
