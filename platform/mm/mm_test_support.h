// Support for the multimedia tests: a session with the test drivers
// installed, their driver entries, and a look inside driver A.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loader/library.h"
#include "platform/mm/installed_drivers.h"
#include "platform/mm/mmddk.h"
#include "platform/mm/testing/pcm_format.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace mv::testing {

// The test drivers as the install layout names them.
inline constexpr const char* kDriverA = "mv_mm_testdrv_a.dll";
inline constexpr const char* kDriverB = "mv_mm_testdrv_b.dll";

// Driver A's mixer and its controls.
inline constexpr DWORD kSpeakerLine = 0xFFFF0000u;
inline constexpr DWORD kVolumeControl = 1;
inline constexpr DWORD kMuteControl = 2;

class MmTest : public ::testing::Test {
  protected:
    void SetUp() override;
    // Closes the drivers, so the next case reads its own entries.
    void TearDown() override;

    // Sets the session's OS class and installs the drivers into its system
    // folder.
    void set_os(platform::OsClass os);
    // A driver entry in the registry (Drivers32) or in system.ini.
    void set_registry_entry(const std::string& name, const std::string& value);
    void set_ini_entry(const std::string& name, const std::string& value);
    // wave = A, wave1 = B, mixer = A, mixer1 = B, in the registry.
    void use_both_drivers();

    // The lines the drivers' DriverProc wrote.
    std::vector<std::string> driver_log();

    // An export of a loaded driver.
    template <typename F>
    F driver_export(const char* driver, const char* name) {
        HMODULE module = GetModuleHandle(driver);
        EXPECT_NE(module, 0u) << driver << " is not loaded";
        F f = module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    std::string log_path_;
    ScopedTestRoot root_;
};

std::string wave_out_name(UINT id);
std::string wave_in_name(UINT id);
std::string mixer_name(UINT id);

// A window of the calling thread for callbacks (default procedure).
HWND make_test_window();

// Takes the next message `msg` for `hwnd` (0: any window or the thread)
// from the calling thread's queue, waiting up to `timeout_ms`.
bool wait_message(HWND hwnd, UINT msg, MSG* out, DWORD timeout_ms = 5000);

}  // namespace mv::testing
