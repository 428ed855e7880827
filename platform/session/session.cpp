/*
 * Records requests to end the session, carries out a restart and starts the logon programs.
 * ExitWindowsEx appends one text line to a session file and exit_requests parses those lines back;
 * neither touches a window or a process. restart works in phases: it queries the windows, tells
 * them the outcome, and only then kills what session_processes finds in /proc. log_on passes three
 * registry keys in turn to start_values. Requests are shared through the file and not through
 * memory, so the process that asks and the one that reads can differ.
 */
#include "platform/session/session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
// This C library's header does not declare its functions extern "C" itself.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace mv::platform::session {
namespace {

// This limit applies to each message: a window that hangs can hold a restart for 5 s at the query
// and for 5 s more at WM_ENDSESSION.
constexpr UINT kAnswerTimeoutMs = 5000;
constexpr int kEndTimeoutMs = 10000;
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string requests_path() {
    return session_path("session/exit_requests");
}

// The list is complete before restart sends a message, so a window that closes in answer to one
// cannot cut the FindWindowEx walk short. Its handle may then be stale, which ask turns into TRUE.
std::vector<HWND> top_level_windows() {
    std::vector<HWND> windows;
    for (HWND w = FindWindowEx(0, 0, nullptr, nullptr); w; w = FindWindowEx(0, w, nullptr, nullptr))
        windows.push_back(w);
    return windows;
}

// The answer of a window, or TRUE when it has gone or does not answer in time.
LRESULT ask(HWND window, UINT message, WPARAM wparam) {
    DWORD_PTR result = TRUE;
    if (!SendMessageTimeout(window, message, wparam, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result))
        return TRUE;
    return static_cast<LRESULT>(result);
}

// Reads until the end instead of asking for the size first, because such /proc files report a size
// of 0. True says that the file could be opened, so callers still check what they parse.
bool read_proc_file(pid_t pid, const char* name, std::string* out) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Empty items in the middle are kept, but the last terminator adds none: "a\0\0b\0" gives "a", ""
// and "b".
std::vector<std::string> split_zeros(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, '\0')) out.push_back(item);
    return out;
}

pid_t parent_of(pid_t pid) {
    std::string stat;
    if (!read_proc_file(pid, "stat", &stat)) return 0;
    // The program name stands in parentheses and may itself hold blanks or a ')', so the fields
    // are counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2) return 0;
    return ppid;
}

// This process and those it runs under.
std::set<pid_t> own_line() {
    std::set<pid_t> line;
    // The walk ends at process 1, at the 0 that parent_of returns on failure, or at a pid already
    // in the set, so it cannot circle. Process 50 under 20 under 1 gives {20, 50}.
    for (pid_t p = getpid(); p > 1 && line.insert(p).second; p = parent_of(p)) {
    }
    return line;
}

// Whether a process runs in this session: the root in its environment or on
// its command line.
bool in_session(pid_t pid, const std::string& root) {
    // environ shows the environment the program was started with; a root set later with setenv
    // does not appear there.
    std::string text;
    if (read_proc_file(pid, "environ", &text))
        for (const std::string& entry : split_zeros(text))
            if (entry == "MERVANTO_ROOT=" + root) return true;
    if (read_proc_file(pid, "cmdline", &text)) {
        const auto args = split_zeros(text);
        // The option and its value must be two adjacent arguments. Writing the bound as i + 1 <
        // size also covers an empty list, where size - 1 would wrap.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--root" && args[i + 1] == root) return true;
    }
    return false;
}

// Ends a process and waits (bounded) until it has ended.
bool end_process(pid_t pid) {
    // The descriptor stays bound to this one process, so the signal cannot reach another that gets
    // the same number later. ESRCH means that it had already gone, which counts as ended.
    int fd = pidfd_open(pid, 0);
    if (fd < 0) return errno == ESRCH;
    pidfd_send_signal(fd, SIGKILL, nullptr, 0);
    // A pidfd becomes readable when its process ends, which works for processes that are not
    // children, where waitpid would fail.
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, kEndTimeoutMs);
    } while (r < 0 && errno == EINTR);
    close(fd);
    return r > 0;
}

void start_values(HKEY root, const char* root_name, const char* key_path, bool once,
                  std::vector<StartedProgram>* started) {
    HKEY key = 0;
    const DWORD rights = KEY_QUERY_VALUE | (once ? KEY_SET_VALUE : 0);
    if (RegOpenKeyEx(root, key_path, 0, rights, &key) != ERROR_SUCCESS) return;
    struct Value {
        std::string name, data;
        bool expand;
    };
    // All values are collected before the first is deleted, because deleting during RegEnumValue
    // would shift the indexes and skip entries.
    std::vector<Value> values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD name_chars = sizeof name;
        DWORD type = 0;
        std::vector<BYTE> data(4096);
        DWORD bytes = static_cast<DWORD>(data.size());
        LONG rc = RegEnumValue(key, i, name, &name_chars, nullptr, &type, data.data(), &bytes);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        const char* chars = reinterpret_cast<const char*>(data.data());
        // Registry text may be stored without its null. strnlen stops at the first null or at the
        // stored length, so "abc" stored in 3 or 4 bytes reads the same.
        values.push_back({name, std::string(chars, strnlen(chars, bytes)), type == REG_EXPAND_SZ});
    }
    for (const Value& v : values) {
        StartedProgram s;
        s.key = std::string(root_name) + "\\" + key_path;
        s.name = v.name;
        s.command_line = v.data;
        if (once) RegDeleteValue(key, v.name.c_str());
        // CreateProcess needs a command line it may write to, so it gets this copy; s.command_line
        // keeps the text as stored, before expansion.
        std::string line = v.data;
        char expanded[4096];
        if (v.expand) {
            DWORD n = ExpandEnvironmentStrings(v.data.c_str(), expanded, sizeof expanded);
            // The returned count includes the null, and one above the buffer size means that the
            // result did not fit; the unexpanded line is then started.
            if (n > 0 && n <= sizeof expanded) line = expanded;
        }
        STARTUPINFO si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
            s.pid = pi.dwProcessId;
            // Closing the handles does not end the program; it only gives up this process's hold
            // on it.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            s.error = GetLastError();
        }
        started->push_back(std::move(s));
    }
    RegCloseKey(key);
}

}  // namespace

std::vector<ExitRequest> exit_requests() {
    std::vector<ExitRequest> out;
    std::string text;
    if (!read_file(requests_path(), text)) return out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ExitRequest r;
        unsigned pid = 0, flags = 0, reason = 0;
        int used = 0;
        // %n is not counted in the result, so 3 means that all numbers were read. For "120 2 0
        // C:\a b.exe" used is 8, and the rest of the line, blanks included, is the program.
        if (std::sscanf(line.c_str(), "%u %x %x %n", &pid, &flags, &reason, &used) < 3) continue;
        r.pid = pid;
        r.flags = flags;
        r.reason = reason;
        if (used > 0) r.program = line.substr(static_cast<size_t>(used));
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<DWORD> session_processes() {
    std::vector<DWORD> out;
    const std::string root = session_root();
    const std::set<pid_t> mine = own_line();
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Names that are not entirely a number, such as "self", leave *end nonzero and are
        // skipped.
        if (!end || *end || pid <= 1 || mine.count(static_cast<pid_t>(pid))) continue;
        struct stat st {};
        const std::string dir = std::string("/proc/") + e->d_name;
        // A process that ended since readdir fails here and is left out.
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        if (in_session(static_cast<pid_t>(pid), root)) out.push_back(static_cast<DWORD>(pid));
    }
    closedir(d);
    return out;
}

RestartResult restart(bool force) {
    RestartResult result;
    const std::vector<HWND> windows = top_level_windows();
    std::vector<HWND> asked;
    for (HWND w : windows) {
        asked.push_back(w);
        if (ask(w, WM_QUERYENDSESSION, 0) == FALSE) result.refused_by.push_back(w);
        // With windows A, B and C, where B refuses, C is neither asked nor told anything; A and B
        // both get WM_ENDSESSION with FALSE below.
        if (!result.refused_by.empty() && !force) break;
    }
    if (!result.refused_by.empty() && !force) {
        for (HWND w : asked) ask(w, WM_ENDSESSION, FALSE);
        return result;
    }
    // This must come before the killing: SIGKILL leaves a program no chance to save its work.
    for (HWND w : windows) ask(w, WM_ENDSESSION, TRUE);
    for (DWORD pid : session_processes())
        if (end_process(static_cast<pid_t>(pid))) result.ended.push_back(pid);
    result.restarted = true;
    return result;
}

std::vector<StartedProgram> log_on() {
    std::vector<StartedProgram> started;
    start_values(HKEY_LOCAL_MACHINE, "HKLM", kRunKey, false, &started);
    start_values(HKEY_CURRENT_USER, "HKCU", kRunKey, false, &started);
    // Only this call deletes what it reads, so a later log_on starts the Run values again but not
    // these.
    start_values(HKEY_CURRENT_USER, "HKCU", kRunOnceKey, true, &started);
    return started;
}

}  // namespace mv::platform::session

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    using namespace mv::platform;
    char line[128];
    std::snprintf(line, sizeof line, "%u %x %x ", static_cast<unsigned>(GetCurrentProcessId()),
                  flags, static_cast<unsigned>(reason));
    // If the path cannot be had, the zeroed buffer leaves it empty and the line still parses, with
    // an empty program.
    char program[MAX_PATH] = {};
    GetModuleFileName(0, program, sizeof program);
    // The line goes out in a single write on an O_APPEND descriptor, so that requests of several
    // processes do not mix within a line.
    const std::string text = std::string(line) + program + "\n";
    int fd = open_session_file(session_path("session/exit_requests"),
                               O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!ok) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
