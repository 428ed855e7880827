/*
 * Starts programs through CreateProcess, with one flag for the whole process deciding who may
 * start. Both public calls run their start inside guarded, which takes g_starting, runs start_line
 * and gives the flag back; for an argument vector, start first builds the command line. A start
 * with UntilEnded holds the flag until its program has ended, so other starts get ERROR_BUSY for
 * all that time. Success means that the program was started, whatever exit code it ends with.
 */
#include "common/process_start.h"

#include <atomic>

#include "common/interactive_desktop.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/loader/process.h"

namespace mv::win32 {
namespace {

// The time between two looks at the exit code of a program waited for.
constexpr DWORD kExitPollMs = 1000;

std::atomic<bool> g_starting{false};

// The wait returns as soon as the process ends, and its result is not used: the exit code alone
// decides whether to go round again.
void wait_until_ended(HANDLE process) {
    for (;;) {
        DWORD code = 0;
        if (!GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) return;
        WaitForSingleObject(process, kExitPollMs);
    }
}

// `program` empty: the command line's first word, searched as CreateProcess
// searches it.
DWORD start_line(const std::string& program, std::string line, int show, bool interactive_desktop,
                 StartWait wait) {
    DesktopSwitch desktop;
    // The switch is a trial and is undone before the start; the program itself gets its desktop
    // through si.lpDesktop.
    if (interactive_desktop) {
        if (!switch_to_interactive_desktop(desktop)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        switch_back_desktop(desktop);
    }
    std::string desktop_name = interactive_desktop ? kInteractiveDesktop : "";
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.lpDesktop = desktop_name.data();
    // Without this flag Windows ignores wShowWindow.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION pi{};
    // CreateProcess takes a writable command line, which is why line is a copy of this function's
    // own.
    if (!CreateProcess(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                       FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    if (wait == StartWait::UntilEnded) wait_until_ended(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return kStartSucceeded;
}

DWORD start(const std::string& program, const std::vector<std::string>& args, int show,
            bool interactive_desktop, StartWait wait) {
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return start_line(program, platform::build_command_line(program, args), show,
                      interactive_desktop, wait);
}

// One start at a time.
template <typename Start>
DWORD guarded(Start&& run) {
    // Testing and setting in one step lets just one of two threads that arrive together see false.
    if (g_starting.exchange(true, std::memory_order_acq_rel)) {
        SetLastError(ERROR_BUSY);
        return 0;
    }
    const DWORD result = run();
    const DWORD error = GetLastError();
    g_starting.store(false, std::memory_order_release);
    SetLastError(error);
    return result;
}

}  // namespace

DWORD start_process(const std::string& program, const std::vector<std::string>& args, int show,
                    bool interactive_desktop, StartWait wait) {
    return guarded([&] { return start(program, args, show, interactive_desktop, wait); });
}

DWORD start_command_line(const std::string& command_line, int show, bool interactive_desktop,
                         StartWait wait) {
    // The split only shows whether there is a word to run; the line is passed on as given.
    if (platform::split_command_line(command_line).empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return guarded([&] { return start_line({}, command_line, show, interactive_desktop, wait); });
}

}  // namespace mv::win32
