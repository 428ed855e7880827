/*
 * Reads process state and start time from /proc, so that a pid together with its start time names
 * one process even after the pid is reused. The lookups of other processes read the stat file on
 * each call, while the caller's own start time is cached under its pid, which makes a forked child
 * read its own.
 */
#include "platform/kobj/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace mv::platform {
namespace {

struct ProcStat {
    char state = 0;
    std::uint64_t start_time = 0;
};

// Reads the state (field 3) and start time (field 22) of /proc/<pid>/stat.
// The command name (field 2) may hold spaces and parentheses, so fields are
// counted from its last ')'.
bool read_proc_stat(DWORD pid, ProcStat& out) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n;
    do {
        // One byte is kept back for the terminator that strtoull needs below.
        n = read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    std::string_view text(buf, static_cast<size_t>(n));
    // In "7 (a) b) S 1" the last ')' is at index 7, so the state is at index 9.
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string_view::npos || close_paren + 2 >= text.size()) return false;
    size_t pos = close_paren + 2;  // field 3
    out.state = text[pos];
    // Steps over 19 spaces, from field 3 to the start of field 22.
    for (int field = 3; field < 22; ++field) {
        pos = text.find(' ', pos);
        if (pos == std::string_view::npos) return false;
        ++pos;
    }
    out.start_time = std::strtoull(buf + pos, nullptr, 10);
    return true;
}

std::atomic<pid_t> g_own_pid{0};
std::atomic<std::uint64_t> g_own_start{0};

}  // namespace

std::uint64_t own_start_time() {
    pid_t me = getpid();
    if (g_own_pid.load(std::memory_order_acquire) != me) {
        ProcStat st;
        read_proc_stat(static_cast<DWORD>(me), st);
        g_own_start.store(st.start_time, std::memory_order_relaxed);
        // Stored last, with release: a thread that sees its own pid here also sees the start time
        // that belongs to it.
        g_own_pid.store(me, std::memory_order_release);
    }
    return g_own_start.load(std::memory_order_relaxed);
}

std::uint64_t process_start_time(DWORD pid) {
    ProcStat st;
    return pid != 0 && read_proc_stat(pid, st) ? st.start_time : 0;
}

bool process_alive(DWORD pid, std::uint64_t start_time) {
    if (pid == 0) return false;
    if (pid == static_cast<DWORD>(getpid())) return true;
    ProcStat st;
    if (!read_proc_stat(pid, st)) return false;
    // A zombie still has a stat file with the same start time, so the state has to be checked as
    // well.
    if (st.state == 'Z' || st.state == 'X' || st.state == 'x') return false;
    return st.start_time == start_time;
}

}  // namespace mv::platform
