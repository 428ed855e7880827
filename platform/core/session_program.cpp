/*
 * Finds a companion program, launches it in the background and connects to a Unix socket. An empty
 * path from a failed lookup is turned down by the launch. Launching does not wait for the program
 * to listen, so a connection tried straight afterwards can fail.
 */
#include "platform/core/session_program.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"

namespace mv::platform {

std::string program_beside_self(const char* name, const char* override_variable) {
    // An override that is set but empty counts as unset.
    if (const char* p = std::getenv(override_variable); p && *p) return p;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / name).string();
}

bool start_detached(const std::string& program, const std::string& log_path) {
    if (program.empty() || access(program.c_str(), X_OK) != 0) return false;
    // Copied before the fork: execv wants writable strings, and the child must not allocate.
    std::string path = program;
    std::string root = session_root();
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int log_fd = open_session_file(log_path, O_WRONLY | O_CREAT | O_APPEND);
    if (null_fd < 0 || log_fd < 0) {
        if (null_fd >= 0) close(null_fd);
        if (log_fd >= 0) close(log_fd);
        return false;
    }
    std::string root_flag = "--root";
    char* argv[] = {path.data(), root_flag.data(), root.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setsid();
        // The second fork leaves a process that is no session leader, so it cannot gain a
        // controlling terminal, and whose parent exits at once, so this process never has to reap
        // it.
        if (fork() != 0) _exit(0);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(log_fd, 2);
        // Closes every descriptor from 3 up, including inherited ones without close-on-exec.
        syscall(SYS_close_range, 3u, ~0u, 0u);
        execv(argv[0], argv);
        _exit(127);
    }
    close(null_fd);
    close(log_fd);
    if (pid < 0) return false;
    int status = 0;
    // Reaps the short-lived first child, which would otherwise stay a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

int connect_seqpacket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 fail.
    if (path.size() >= sizeof addr.sun_path) {
        close(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, so connect's error is kept for the caller.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace mv::platform
