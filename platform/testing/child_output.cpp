/*
 * Collects a child's output on a reader thread while test threads wait on it. run() splits what it
 * reads into lines_ under mutex_ and wakes the waiters. The public calls take the same mutex and
 * search by substring, so has() expects the lock to be held already. ended_ is set once, when
 * read() returns 0 or fails, and it also releases the waiters.
 */
#include "platform/testing/child_output.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace mv::testing {

// thread_ is declared last in the class, so the mutex, the condition variable and ended_ exist
// before run() touches them.
ChildOutput::ChildOutput(pid_t pid, int fd, std::chrono::milliseconds guard)
    : pid_(pid), fd_(fd), guard_(guard), thread_([this] { run(); }) {}

ChildOutput::~ChildOutput() {
    {
        std::lock_guard lock(mutex_);
        if (!ended_) kill(pid_, SIGTERM);
    }
    // The reader uses fd_ until it returns, so the join has to come before the close.
    thread_.join();
    close(fd_);
}

bool ChildOutput::wait_for(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The wait also stops when the output ends, so has() is asked again to tell a found line from
    // an ended child.
    return cv_.wait_for(lock, guard_, [&] { return has(text) || ended_; }) && has(text);
}

bool ChildOutput::wait_end() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, guard_, [&] { return ended_; });
}

bool ChildOutput::has_line(const std::string& text) {
    std::lock_guard lock(mutex_);
    return has(text);
}

std::size_t ChildOutput::count(const std::string& text) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(),
                      [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

std::string ChildOutput::text() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
}

bool ChildOutput::has(const std::string& text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

void ChildOutput::run() {
    std::string partial;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
        partial.append(buffer, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        // A read can stop in mid-line: "ab\ncd" stores "ab" and keeps "cd" in partial for the next
        // read.
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            lines_.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    // A last line without a newline still counts as a line.
    if (!partial.empty()) lines_.push_back(partial);
    ended_ = true;
    cv_.notify_all();
}

}  // namespace mv::testing
