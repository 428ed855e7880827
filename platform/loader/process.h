// Processes: starting the system's programs from the simulated drive,
// waiting for them, their exit codes, and the running program's command line.
//
// CreateProcess never goes through a shell. The program is
//  - the application name when one is given (a Windows path, relative to the
//    current directory, used as given), else
//  - the first word of the command line (in double quotes when it holds
//    blanks; the rest of the line is never tried as part of it), with ".exe"
//    added when it has no extension, and, when it has no folder, searched in
//    the running program's folder, the current folder, the system folder and
//    the Windows folder.
// The command line is split into the argument vector with the Windows rules
// (split_command_line) and the program is executed directly, so nothing in
// an argument (";", "$(...)", "|", quotes) is ever interpreted.
//
// The child is told, through its environment, the session root, its own
// Windows path (GetModuleFileName), its whole command line (GetCommandLine),
// its current directory and the show value of its STARTUPINFO
// (GetStartupInfo); a program of the system reads them only when they name
// the program that is running, so they never pass to a program it starts
// otherwise. The creation flags are accepted and have no effect. An
// environment block is not supported (ERROR_INVALID_PARAMETER): the child
// gets its starter's.
//
// Inheritance: with `inherit_handles` the child gets every inheritable handle
// of the starter (process handles opened as inheritable, files opened with
// inheritable security attributes) under the same value; other kinds of
// handle are not passed on. Without it the child gets none.
//
// The program's file is in use while the program runs: it cannot be deleted
// (open_files.h).
//
// Process handles are waitable: they become signalled when the process ends,
// seen by a reaper thread of the starting process (a pidfd per process) that
// wakes every waiter of the session. The thread handle of
// PROCESS_INFORMATION stands for the process's main thread (its id is the
// process id) and is signalled with the process.
//
// Exit codes are those of the host: 0-255 from a program that ends itself; a
// process ended by TerminateProcess has the code given there; one killed by
// a host signal has 128 + the signal number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/kobj/kernel_objects.h"

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;

inline constexpr DWORD PROCESS_TERMINATE = 0x0001u;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400u;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFFu;

struct STARTUPINFO {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;  // used when dwFlags has STARTF_USESHOWWINDOW
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFO = STARTUPINFO*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// FALSE with ERROR_FILE_NOT_FOUND when there is no such program,
// ERROR_PATH_NOT_FOUND when its folder is missing, ERROR_ACCESS_DENIED or
// ERROR_BAD_EXE_FORMAT when it cannot be run, ERROR_DIRECTORY for a bad
// current directory, ERROR_INVALID_PARAMETER for missing arguments.
BOOL CreateProcess(LPCSTR application_name, LPSTR command_line,
                   LPSECURITY_ATTRIBUTES process_attributes,
                   LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                   DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                   LPSTARTUPINFO startup_info, LPPROCESS_INFORMATION process_information);

// A handle to a process of the session's user (any process running as that
// user, or the caller itself). ERROR_INVALID_PARAMETER when there is no such
// process, ERROR_ACCESS_DENIED when it runs as another user. The access
// rights are accepted and not checked further.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id);

// STILL_ACTIVE while the process runs. The code of an ended process is known
// to the process that started it (and to every handle it opened on it);
// for another ended process the call fails with ERROR_NOT_SUPPORTED.
// INVALID_HANDLE_VALUE stands for the calling process.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

// Ends the process at once with `exit_code`. FALSE with ERROR_ACCESS_DENIED
// when it has ended already. INVALID_HANDLE_VALUE ends the calling process.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// Ends the calling process: its libraries get DLL_PROCESS_DETACH, output is
// flushed, and it exits with `exit_code`.
[[noreturn]] void ExitProcess(UINT exit_code);

// The whole command line the running program was started with. A program not
// started by CreateProcess gets its Windows path and its arguments, quoted.
LPSTR GetCommandLine();

// The start-up information the program was started with (the show value).
void GetStartupInfo(LPSTARTUPINFO startup_info);

namespace mv::platform {

// Splits a command line as a Windows program's start-up code does: the
// program name up to the first blank, or between double quotes with nothing
// escaped; then arguments separated by blanks and tabs, where double quotes
// group, 2n backslashes before a quote are n backslashes (and the quote
// groups), 2n+1 are n backslashes and a literal quote, other backslashes are
// literal, and "" inside quotes is a literal quote.
std::vector<std::string> split_command_line(std::string_view command_line);

// One argument quoted so that split_command_line gives it back unchanged.
std::string quote_argument(std::string_view argument);

// A command line from a program path and arguments, each quoted as needed
// (the program path in double quotes when it holds blanks).
std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace mv::platform
