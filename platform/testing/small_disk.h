// Test support: a session on a small file system of its own, to see what
// the system does when the disk is full.
//
// run_on_small_disk forks a child that makes a mount namespace of its own
// (as root; otherwise inside a user namespace, where the kernel allows it),
// mounts a small tmpfs there and points MERVANTO_ROOT at a folder on it. The
// programs the child starts see the same file system. Nothing of it is
// seen outside the child, and it goes when the child ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mv::testing {

// The exit code run_on_small_disk answers when no small file system could
// be made here (no right to mount one); a test then skips.
inline constexpr int kNoSmallDisk = 77;

// Runs `body` in the child with the session root on a tmpfs of `bytes`.
// Answers the child's exit code, 128 + signal when it was killed by one,
// kNoSmallDisk (with the reason in `why_not`), or -1 when it did not end
// within `timeout_ms`.
int run_on_small_disk(const std::function<int()>& body, std::string* why_not,
                      std::size_t bytes = 4u << 20, int timeout_ms = 60000);

// Inside the body: fills the file system with one file until no byte more
// fits. False when it could not be filled.
bool fill_disk();

// One thing a body checks, named for the log.
struct Check {
    const char* what;
    std::function<bool()> holds;
};

// Inside the body: runs the checks in order; answers 0, or the number of
// the first that failed, which it names on standard error (with the last
// error) for the test's log.
int run_checks(const std::vector<Check>& checks);

}  // namespace mv::testing
