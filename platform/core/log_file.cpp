#include "platform/core/log_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"

namespace mv::platform {
namespace {

// "hh:mm:ss.mmm <line>\n".
std::string stamped(std::string_view line) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min,
                  local.tm_sec, ts.tv_nsec / 1000000);
    std::string out = stamp;
    out.append(line);
    out += '\n';
    return out;
}

// An open session log.
struct OpenLog {
    std::string relative;
    std::string root;  // the session root it was opened under
    std::string path;
    int fd = -1;
};

std::mutex g_mutex;
// Never freed: a thread may log while the process exits.
std::vector<OpenLog>& logs() {
    static auto* open = new std::vector<OpenLog>;
    return *open;
}

// A child made by fork() must not inherit the lock taken.
void before_fork() {
    g_mutex.lock();
}
void after_fork() {
    g_mutex.unlock();
}
[[maybe_unused]] const int g_fork_hooks = pthread_atfork(before_fork, after_fork, after_fork);

// Whether the open file is still the one at its path.
bool still_there(const OpenLog& log) {
    struct stat open_st {
    }, path_st{};
    return fstat(log.fd, &open_st) == 0 && open_st.st_nlink > 0 &&
           lstat(log.path.c_str(), &path_st) == 0 && path_st.st_dev == open_st.st_dev &&
           path_st.st_ino == open_st.st_ino;
}

// The open file of `relative` under the session root now (-1 when it
// cannot be had).
int log_fd(std::string_view relative) {
    const std::string& root = session_root();
    OpenLog* log = nullptr;
    for (OpenLog& l : logs())
        if (l.relative == relative) log = &l;
    if (!log) {
        logs().push_back({std::string(relative), {}, {}, -1});
        log = &logs().back();
    }
    if (log->fd >= 0 && log->root == root && still_there(*log)) return log->fd;
    if (log->fd >= 0) close(log->fd);
    log->root = root;
    log->path = session_path(relative);
    log->fd = open_session_file(log->path, O_WRONLY | O_CREAT | O_APPEND);
    return log->fd;
}

}  // namespace

void append_log_line(const std::string& path, std::string_view line) {
    const std::string out = stamped(line);
    // Never through a link put in the log's place.
    int fd = open_session_file(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return;
    ssize_t n = write(fd, out.data(), out.size());
    (void)n;
    close(fd);
}

void append_session_log(std::string_view relative, std::string_view line) {
    const std::string out = stamped(line);
    std::lock_guard lock(g_mutex);
    const int fd = log_fd(relative);
    if (fd < 0) return;
    const ssize_t n = write(fd, out.data(), out.size());
    (void)n;
}

}  // namespace mv::platform
