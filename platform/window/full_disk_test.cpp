// Windows on a full disk: without room for the session's window table no
// window is made, and the call says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/testing/small_disk.h"
#include "platform/window/window.h"

namespace {

HWND make_window() {
    return CreateWindowEx(0, "MvFullDiskWindow", "full", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
}

}  // namespace

TEST(WindowFullDisk, NoWindowIsMadeWithoutRoomForTheTable) {
    std::string why;
    // The lambda's return value comes back as rc. The codes 100 and 101 mean that the setup failed
    // before the checks began.
    int rc = mv::testing::run_on_small_disk(
        [] {
            // The session's objects exist; its window table not yet.
            HANDLE e = CreateEvent(nullptr, TRUE, FALSE, "Session");
            WNDCLASS wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = "MvFullDiskWindow";
            // The class is registered while there is still room, so that the later refusal can
            // come from creating the window and not from a missing class.
            if (!e || !RegisterClass(&wc)) return 100;
            if (!mv::testing::fill_disk()) return 101;
            // The order of the checks matters: the first two need the full disk, and the third
            // frees it for good.
            return mv::testing::run_checks({
                {"the window is refused for want of room",
                 [] { return make_window() == 0 && GetLastError() == ERROR_DISK_FULL; }},
                {"looking for windows finds none", [] { return FindWindow(nullptr, "full") == 0; }},
                {"with room again the window is made",
                 [] {
                     unlink(mv::platform::session_path("filler").c_str());
                     HWND w = make_window();
                     // Finding the window by its title shows that it really reached the table,
                     // beyond CreateWindowEx returning a handle.
                     return w != 0 && FindWindow(nullptr, "full") == w && DestroyWindow(w);
                 }},
            });
        },
        &why);
    // A machine that cannot provide the small file system skips the test instead of failing it.
    if (rc == mv::testing::kNoSmallDisk) GTEST_SKIP() << "no small file system here: " << why;
    EXPECT_EQ(rc, 0) << "the first check that failed (or 128 + the signal that killed it)";
}
