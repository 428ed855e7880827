// Support for the loader's tests: a session with the install layout and the
// test files, and a wait on a handle (the wait functions of the kernel-object
// facility do the same: check, then sleep on the session wake word).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/waitable.h"
#include "platform/core/wake_word.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"

namespace mv::testing {

inline constexpr const char* kTestDll = "mv_loader_testdll.so";
inline constexpr const char* kTestChild = "mv_loader_testchild";

class InstalledSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SetCurrentDirectory("C:\\"));
        ASSERT_TRUE(platform::install_system_files(program_dir(), {kTestDll, kTestChild}));
    }
    void TearDown() override { SetCurrentDirectory("C:\\"); }

    std::string host(const std::string& relative) {
        return platform::drive_c_host_path() + "/" + relative;
    }

    ScopedTestRoot root_;
};

// True when the handle became signalled within `timeout_ms`.
inline bool wait_signalled(HANDLE handle, unsigned timeout_ms) {
    auto object = platform::handle_lookup_as<platform::WaitableObject>(handle);
    if (!object) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const platform::WakeWord word = object->wake_word();
    for (;;) {
        platform::WakeWatch watch{word, platform::wake_seen(word)};
        if (object->is_signalled(GetCurrentThreadId())) {
            object->acquire(GetCurrentThreadId());
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The reaper's wake ends the sleep, not the time.
        const timespec until = platform::monotonic_after(platform::monotonic_now(),
                                                         static_cast<std::uint32_t>(left.count()));
        platform::sleep_on_words(&watch, 1, &until);
    }
}

}  // namespace mv::testing
