// The lines a child program prints, collected by a thread as they come, so
// that a test can wait for a line (with a guard) while the child runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv::testing {

class ChildOutput {
  public:
    // Reads `fd` (the child's output) until it ends.
    ChildOutput(pid_t pid, int fd, std::chrono::milliseconds guard = std::chrono::seconds(20));
    // A child still printing is ended: its output ends with it.
    ~ChildOutput();
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    // Waits for a line holding the text; false after the guard or when the
    // output ended without it.
    bool wait_for(const std::string& text);
    // Waits until the output has ended (the child closed it or exited).
    bool wait_end();
    bool has_line(const std::string& text);
    // The lines holding the text.
    std::size_t count(const std::string& text);
    std::string text();

  private:
    bool has(const std::string& text) const;
    void run();

    pid_t pid_;
    int fd_;
    std::chrono::milliseconds guard_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace mv::testing
