#include "platform/testing/test_root.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/session_root.h"

namespace mv::testing {

ScopedTestRoot::ScopedTestRoot() {
    if (const char* prev = std::getenv("MERVANTO_ROOT")) {
        previous_ = prev;
        had_previous_ = true;
    }
    std::string base = std::filesystem::temp_directory_path().string() + "/mervanto-test-XXXXXX";
    char* made = mkdtemp(base.data());
    path_ = made ? made : base;
    setenv("MERVANTO_ROOT", path_.c_str(), 1);
    platform::reset_session_root_for_tests();
}

ScopedTestRoot::~ScopedTestRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (had_previous_)
        setenv("MERVANTO_ROOT", previous_.c_str(), 1);
    else
        unsetenv("MERVANTO_ROOT");
    platform::reset_session_root_for_tests();
}

pid_t start_child(std::function<int()> body) {
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            rc = 99;
        }
        _exit(rc);
    }
    return pid;
}

int wait_child(pid_t pid, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string program_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().string();
}

}  // namespace mv::testing
