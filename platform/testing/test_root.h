// Test support: each test case runs in a session root of its own, so cases
// run in parallel and leave nothing behind; and cross-process cases run a
// function in a child process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace mv::testing {

// Makes a fresh session root, points MERVANTO_ROOT at it for the process and
// removes it again on destruction.
class ScopedTestRoot {
  public:
    ScopedTestRoot();
    ~ScopedTestRoot();
    ScopedTestRoot(const ScopedTestRoot&) = delete;
    ScopedTestRoot& operator=(const ScopedTestRoot&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
    bool had_previous_ = false;
};

// Runs `body` in a forked child; its result is the child's exit code. The
// child keeps the parent's session root.
pid_t start_child(std::function<int()> body);

// Waits for a child; returns its exit code, or 128 + signal when it was killed,
// or -1 when it did not end within `timeout_ms`.
int wait_child(pid_t pid, int timeout_ms = 20000);

// Runs `body` in a forked child (as start_child) to its end: its exit code
// (as wait_child gives it) and what it wrote to its standard error.
struct ChildRun {
    int exit_code = -1;
    std::string said;
};
ChildRun run_child_to_end(const std::function<int()>& body);

// Starts a program of the build (found in program_dir()) with these
// arguments, directly, never through a shell. With `stdout_fd` its standard
// output (and, with `with_stderr`, its standard error) comes through a pipe
// whose reading end is stored there. Returns the pid, or -1.
pid_t spawn_program(const std::string& name, const std::vector<std::string>& args,
                    int* stdout_fd = nullptr, bool with_stderr = false);

// A program of the build run to its end: its exit code (-1 when it could not
// be started or did not exit normally) and what it printed.
struct ProgramRun {
    int exit_code = -1;
    std::string out;
};
ProgramRun run_program(const std::string& name, const std::vector<std::string>& args);

// Asks `condition` every few milliseconds until it holds (true) or
// `timeout_ms` has passed (false): how a test waits for what another process
// does.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 20000);

// The folder of the running test program (where the build puts every program
// and library of the system).
std::string program_dir();

// Puts a build file of program_dir() into the session's system folder under
// a name of its own (a link, replacing what has that name): a stand-in
// library the system loads by that name ("TAPI32.DLL").
bool link_into_system_folder(const std::string& build_file, const std::string& name);

}  // namespace mv::testing
