// Helpers of the kernel-object tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/testing/test_root.h"

namespace mv::kobj_test {

// A generous guard for waits that must succeed: a failure, never a pace.
inline constexpr DWORD kGuardMs = 10000;

// Closes a handle at the end of a scope.
class Handle {
  public:
    explicit Handle(HANDLE h = 0) : h_(h) {}
    ~Handle() {
        if (h_) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    HANDLE get() const { return h_; }
    operator HANDLE() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = 0;
        return h;
    }

  private:
    HANDLE h_;
};

// Runs `body` in a child process and expects it to exit with 0.
inline void run_in_child(std::function<int()> body) {
    pid_t pid = mv::testing::start_child(std::move(body));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(mv::testing::wait_child(pid), 0);
}

}  // namespace mv::kobj_test
