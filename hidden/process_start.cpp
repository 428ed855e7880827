/*
 * Tests for program files, builds paths and starts programs without waiting for them to end.
 * Failures come back as false or as an empty string, and program_file_exists() takes an empty path
 * as not existing.
 */
#include "hidden/process_start.h"

#include <vector>

#include "platform/core/handle_table.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/window/window.h"

namespace mv::hidden {

bool program_file_exists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string system_folder_file(const std::string& name) {
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectory(folder, sizeof folder);
    // A too small buffer makes GetSystemDirectory return the size it needs, so a count of MAX_PATH
    // or more means that the folder was not stored.
    if (n == 0 || n >= sizeof folder) return {};
    return std::string(folder, n) + "\\" + name;
}

bool start_program(const std::string& path, const std::vector<std::string>& args, StartMode mode) {
    // The command line quotes the program's path; the arguments are the
    // system's own words.
    std::string line = "\"" + path + "\"";
    for (const auto& a : args) line += " " + a;
    // CreateProcess may write into its command line, so it gets a writable, zero-terminated copy.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(mode == StartMode::Hidden ? SW_HIDE : SW_SHOWNORMAL);
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi))
        return false;
    // Closing both handles does not end the new process; keeping them would leak two handles per
    // start.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

std::string own_program_path() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileName(0, path, sizeof path);
    // A count equal to the buffer size means that the path was cut off.
    if (n == 0 || n >= sizeof path) return {};
    return std::string(path, n);
}

}  // namespace mv::hidden
