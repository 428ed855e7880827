// The lines a child program prints, collected by a thread as they come, so
// that a test waits for the line it needs (never for a fixed time).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv::testing {

class ChildOutput {
  public:
    // `fd` is the reading end of the child's output (spawn_program); it is
    // closed here. A child still printing when this goes is ended
    // (SIGTERM): its output ends with it.
    ChildOutput(pid_t pid, int fd, int guard_ms = 20000);
    ~ChildOutput();
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    // Waits for a line holding the text; false after the guard or when the
    // output ended without it.
    bool wait_for(const std::string& text);
    bool has_line(const std::string& text);
    // Waits until the output has ended (the child closed it).
    bool wait_for_end();
    // Everything printed so far, one line after another.
    std::string text();

  private:
    bool has(const std::string& text) const;
    void run();

    pid_t pid_;
    int fd_;
    int guard_ms_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace mv::testing
