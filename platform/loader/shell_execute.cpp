/*
 * Turns a request to open a program into a CreateProcess call and its outcome into a shell-style
 * code. Requests are screened first, then the command line is built and run, and a failure's last
 * error goes through refusal.
 */
#include "platform/loader/shell_execute.h"

#include <strings.h>

#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/loader/process.h"

namespace {

// What the shell answers for a program that would not start.
HINSTANCE refusal(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND:
            return SE_ERR_PNF;
        case ERROR_ACCESS_DENIED:
            return SE_ERR_ACCESSDENIED;
        case ERROR_BAD_EXE_FORMAT:
            return ERROR_BAD_FORMAT_CODE;
        default:
            return SE_ERR_OOM;
    }
}

bool is_program(const std::string& file) {
    const auto dot = file.rfind('.');
    const auto slash = file.find_last_of("\\/");
    // A dot before the last separator belongs to a folder, so "dir.d\tool" has no extension and
    // passes as a program.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return true;
    return strcasecmp(file.c_str() + dot, ".exe") == 0;
}

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                       INT show) {
    if (!file || !*file) return SE_ERR_FNF;
    if ((verb && *verb && strcasecmp(verb, "open") != 0) || !is_program(file))
        return SE_ERR_NOASSOC;
    std::string line = mv::platform::build_command_line(file, {});
    if (parameters && *parameters) line += std::string(" ") + parameters;
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION pi{};
    // With no application name given, the program is taken from the start of the line, which is
    // why build_command_line puts it there.
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &si,
                       &pi))
        return refusal(GetLastError());
    // Closing the handles does not end the new process.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 42;
}
