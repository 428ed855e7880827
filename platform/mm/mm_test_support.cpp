/*
 * Gives each multimedia test a session with two test drivers installed, and helpers to register
 * them, read device names and wait for messages. SetUp installs the libraries and passes the log
 * path through the environment. A test then writes its driver entries before it first uses a
 * device, since the drivers are loaded at that point. TearDown closes them so that nothing loaded
 * carries over.
 */
#include "platform/mm/mm_test_support.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::testing {

void MmTest::SetUp() {
    ASSERT_TRUE(platform::install_system_files(program_dir(),
                                               {"mv_mm_testdrv_a.so", "mv_mm_testdrv_b.so"}));
    log_path_ = root_.path() + "/driver.log";
    // The drivers are loaded into this process, so they see what is set here; the 1 replaces a
    // value left from before.
    setenv("MV_TESTDRV_LOG", log_path_.c_str(), 1);
    unsetenv("MV_TESTDRV_REFUSE_OPEN");
}

void MmTest::set_os(platform::OsClass os) {
    ASSERT_TRUE(platform::set_session_os(os));
    // SetUp installed the drivers under the earlier OS class, so the install is repeated for the
    // new one.
    ASSERT_TRUE(platform::install_system_files(program_dir(),
                                               {"mv_mm_testdrv_a.so", "mv_mm_testdrv_b.so"}));
}

void MmTest::TearDown() {
    // Closing comes first, so the drivers' last calls still run with the test's variables in
    // place.
    platform::close_installed_drivers();
    unsetenv("MV_TESTDRV_LOG");
    unsetenv("MV_TESTDRV_REFUSE_OPEN");
}

void MmTest::set_registry_entry(const std::string& name, const std::string& value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::kDrivers32Key, 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An EXPECT, because a failed ASSERT would return before RegCloseKey. The size counts the
    // terminator: a value of 5 characters is stored as 6 bytes.
    EXPECT_EQ(
        RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>(value.size() + 1)),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

void MmTest::set_ini_entry(const std::string& name, const std::string& value) {
    std::string host;
    ASSERT_TRUE(platform::to_host_path(platform::windows_directory() + "\\system.ini", &host));
    EXPECT_TRUE(WritePrivateProfileString(platform::kSystemIniSection, name.c_str(), value.c_str(),
                                          host.c_str()));
}

void MmTest::use_both_drivers() {
    set_registry_entry("wave", kDriverA);
    set_registry_entry("wave1", kDriverB);
    set_registry_entry("mixer", kDriverA);
    set_registry_entry("mixer1", kDriverB);
}

std::vector<std::string> MmTest::driver_log() {
    std::string text;
    platform::read_file(log_path_, text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line ends, and a newline at the end of the file adds no empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string wave_out_name(UINT id) {
    WAVEOUTCAPS caps{};
    if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return "(none)";
    return caps.szPname;
}

std::string wave_in_name(UINT id) {
    WAVEINCAPS caps{};
    if (waveInGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return "(none)";
    return caps.szPname;
}

std::string mixer_name(UINT id) {
    MIXERCAPS caps{};
    if (mixerGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return "(none)";
    return caps.szPname;
}

HWND make_test_window() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "MmTestWindow";
    // The class stays registered after the first call, so later calls in the same process fail
    // here with the one error that is accepted.
    if (!RegisterClass(&wc)) {
        EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    }
    HWND hwnd = CreateWindowEx(0, "MmTestWindow", "mm test", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_NE(hwnd, 0u);
    return hwnd;
}

bool wait_message(HWND hwnd, UINT msg, MSG* out, DWORD timeout_ms) {
    // The deadline is fixed once, so wakeups for other messages don't lengthen the wait: woken
    // after 2000 of 5000 ms, it waits at most 3000 more.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!PeekMessage(out, hwnd, msg, msg, PM_REMOVE)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than 1 ms left counts as expired, and a negative rest never reaches the DWORD cast
        // below.
        if (left.count() <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
    return true;
}

}  // namespace mv::testing
