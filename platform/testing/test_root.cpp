/*
 * Gives a test its own session root and runs functions or programs of the build in child
 * processes. ScopedTestRoot sets MERVANTO_ROOT, which children inherit through fork or through the
 * environment given to posix_spawn. start_child() pairs with wait_child(), which reaps the child;
 * run_child_to_end() and run_program() start a child, drain its pipe and reap it themselves.
 * wait_until() polls for effects that have no descriptor or pid to wait on.
 */
#include "platform/testing/test_root.h"

#include "platform/paths/win_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/session_root.h"

// Passed to posix_spawn below, so a started program sees the MERVANTO_ROOT in force at that
// moment.
extern char** environ;

namespace mv::testing {

ScopedTestRoot::ScopedTestRoot() {
    if (const char* prev = std::getenv("MERVANTO_ROOT")) {
        previous_ = prev;
        // The flag keeps a variable that was set but empty apart from one that was not set, which
        // the destructor must unset.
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
    // Called after the variable is restored, as the constructor calls it after setting it, so the
    // reset meets the value that is to hold from then on.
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
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(rc);
    }
    return pid;
}

// Polls with WNOHANG every 2 ms, since waitpid has no timeout of its own. A child ended by SIGKILL
// (9) from elsewhere answers 137; one that overruns the deadline is killed here and answers -1.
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
            // Reaps the killed child, so that no zombie is left behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ChildRun run_child_to_end(const std::function<int()>& body) {
    ChildRun run;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return run;
    pid_t pid = start_child([&] {
        // The duplicate on descriptor 2 does not carry close-on-exec, so programs the body starts
        // write to the same pipe.
        dup2(err[1], 2);
        return body();
    });
    // While the parent held a writing end, the read loop below would never see the end of the
    // output.
    close(err[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) run.said.append(buf, static_cast<size_t>(n));
    close(err[0]);
    // Waiting comes after the reading: a child with more to say than the pipe holds would block
    // and never exit. The timeout of wait_child therefore starts when the output has ended.
    run.exit_code = pid < 0 ? -1 : wait_child(pid);
    return run;
}

pid_t spawn_program(const std::string& name, const std::vector<std::string>& args, int* stdout_fd,
                    bool with_stderr) {
    std::vector<std::string> storage{program_dir() + "/" + name};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `storage`, so `storage` must not change from here until the
    // program is started.
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (stdout_fd && pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    }
    pid_t pid = -1;
    // posix_spawn returns its error number instead of -1, so anything but 0 is a failure.
    if (posix_spawn(&pid, storage[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (stdout_fd) {
        // The program has its own copy by now; closing this one lets the reader see the end when
        // the program exits.
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            // After a failed start the caller gets -1 as the descriptor and has nothing to close.
            fds[0] = -1;
        }
        *stdout_fd = fds[0];
    }
    return pid;
}

// Reads standard output to its end before waiting, with no time limit on either. Unlike
// wait_child(), a program killed by a signal answers -1 here, not 128 + signal.
ProgramRun run_program(const std::string& name, const std::vector<std::string>& args) {
    ProgramRun run;
    int fd = -1;
    const pid_t pid = spawn_program(name, args, &fd);
    if (pid < 0) return run;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string program_dir() {
    std::error_code ec;
    // The link names the running binary itself, so the result does not depend on the working
    // directory or on argv[0].
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().string();
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Asked before the clock is looked at, so even a timeout of 0 tests the condition once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool link_into_system_folder(const std::string& build_file, const std::string& name) {
    std::string host;
    if (!platform::to_host_path(platform::system_directory() + "\\" + name, &host)) return false;
    // symlink fails when the name exists, so an earlier entry goes first; it does not matter if
    // there was none.
    unlink(host.c_str());
    return symlink((program_dir() + "/" + build_file).c_str(), host.c_str()) == 0;
}

}  // namespace mv::testing
