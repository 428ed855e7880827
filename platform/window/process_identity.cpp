/*
 * Finds out who a process is by parsing the text files that Linux keeps under /proc. A pid is
 * taken for the same process when the start time in its stat file equals the one the caller
 * recorded, so a reused pid does not match. The caller's own start time is parsed once per pid and
 * then kept in two atomics.
 */
#include "platform/window/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mv::platform {
namespace {

// Reads at most size - 1 bytes, which leaves room for the NUL that the callers' string searches
// need.
bool read_small(const char* path, char* buf, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    return true;
}

// Parses /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22) ...". The
// command name may hold blanks and parentheses, so fields are counted from
// the last ')'.
bool read_stat(pid_t pid, char* state, std::uint64_t* start_time) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char buf[1024];
    if (!read_small(path, buf, sizeof buf)) return false;
    const char* p = std::strrchr(buf, ')');
    if (!p || p[1] != ' ') return false;
    p += 2;
    *state = *p;
    // Field 3 is the state; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        // Each pass steps over one blank, so 19 passes lead from field 3 to field 22.
        p = std::strchr(p, ' ');
        if (!p) return false;
        ++p;
    }
    *start_time = std::strtoull(p, nullptr, 10);
    return true;
}

std::atomic<pid_t> g_cached_pid{0};
std::atomic<std::uint64_t> g_cached_start{0};

}  // namespace

std::uint64_t own_start_time() {
    pid_t me = getpid();
    // A forked child inherits the cached values but has another pid, so it parses again.
    if (g_cached_pid.load(std::memory_order_acquire) == me)
        return g_cached_start.load(std::memory_order_relaxed);
    char state = 0;
    std::uint64_t start = 0;
    read_stat(me, &state, &start);
    // Stored before the pid, whose release store makes this value visible to a thread that finds
    // its pid cached.
    g_cached_start.store(start, std::memory_order_relaxed);
    g_cached_pid.store(me, std::memory_order_release);
    return start;
}

bool process_alive(pid_t pid, std::uint64_t start_time) {
    if (pid <= 0) return false;
    if (pid == getpid()) return start_time == own_start_time();
    char state = 0;
    std::uint64_t start = 0;
    if (!read_stat(pid, &state, &start)) return false;
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    return start == start_time;
}

pid_t process_of_thread(pid_t tid) {
    if (tid <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(tid));
    char buf[4096];
    if (!read_small(path, buf, sizeof buf)) return 0;
    const char* p = std::strstr(buf, "\nTgid:");
    if (!p) return 0;
    return static_cast<pid_t>(std::strtol(p + 6, nullptr, 10));
}

}  // namespace mv::platform
