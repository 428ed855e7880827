// The hidden application as a program in a fresh session, for the tests
// that reach it from another process: start and stop it, the stand-in
// IP-telephony application, command blocks and WM_USER+2 to its window, its
// debug log.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/hidden_channel.h"
#include "common/wm_user2_codes.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/debug_log_text.h"
#include "hidden/win32/registry_access.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/loader/install_layout.h"
#include "platform/mm/installed_drivers.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace mv::hidden::testing {

using namespace std::chrono_literals;

using namespace std::chrono_literals;

inline constexpr auto kGuard = 10s;  // failure guard of every wait

inline pid_t spawn(const std::string& program, const std::vector<std::string>& args,
                   int* stdout_fd = nullptr) {
    return mv::testing::spawn_program(program, args, stdout_fd);
}

// Runs a program to its end and gives its output.
inline std::string run_for_output(const std::string& program,
                                  const std::vector<std::string>& args) {
    int fd = -1;
    const pid_t pid = spawn(program, args, &fd);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fd);
    mv::testing::wait_child(pid);
    return out;
}

template <typename F>
inline bool wait_until(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline HWND wait_for_window(const char* cls) {
    HWND w = 0;
    wait_until([&] { return (w = FindWindow(cls, nullptr)) != 0; });
    return w;
}

inline std::string log_text() {
    return debug_log_text();
}

inline bool log_has(const std::string& line) {
    return log_text().find(line) != std::string::npos;
}

class HiddenProcessTest : public ::testing::Test {
  protected:
    ~HiddenProcessTest() override {
        for (pid_t pid : children_) {
            kill(pid, SIGTERM);
            mv::testing::wait_child(pid, 5000);
        }
    }

    // Starts PvHide32 and waits for its window. The device behind it is the
    // test USB device library, installed as KdxUSB.dll; "Com-Port" is 96
    // unless the test chose another.
    void start_hidden(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir() + "/test_usb"));
        write_setting(Setting::HandleUsb, 1);
        const SettingInfo& port = setting_info(Setting::ComPort);
        if (!reg_value_exists(setting_root_key(port), setting_key_path(port).c_str(), port.name))
            write_setting(Setting::ComPort, 96);
        hidden_pid_ = spawn("PvHide32", args);
        ASSERT_GT(hidden_pid_, 0);
        children_.push_back(hidden_pid_);
        window_ = wait_for_window(hidden_channel::kWindowClass);
        ASSERT_NE(window_, 0u) << "PvHide32 did not create its window";
    }

    // A serial model whose wave driver's channel the test mixer driver plays
    // (mixer_commands() reads what it was told).
    void use_test_mixer() {
        write_setting(Setting::ComPort, 1);
        ASSERT_TRUE(
            platform::install_system_files(mv::testing::program_dir(), {"test_mixer_driver.so"}));
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::kDrivers32Key, 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char driver[] = "test_mixer_driver.dll";
        ASSERT_EQ(RegSetValueEx(key, "mixer", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver),
                                sizeof driver),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Makes the stand-in the installed IP-telephony application and starts it.
    void start_ip_app(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir(), {"ip_app_standin"}));
        write_setting_text(Setting::IpAppPath, "C:\\Program Files\\Mervanto\\ip_app_standin.exe");
        const pid_t pid = spawn("ip_app_standin", args);
        ASSERT_GT(pid, 0);
        children_.push_back(pid);
        ip_window_ = wait_for_window(hidden_channel::kIpAppWindowClass);
        ASSERT_NE(ip_window_, 0u);
    }

    // Ends PvHide32 and gives its exit code.
    int stop_hidden() {
        PostMessage(window_, WM_CLOSE, 0, 0);
        const int rc = mv::testing::wait_child(hidden_pid_, 10000);
        std::erase(children_, hidden_pid_);
        return rc;
    }

    LRESULT send_block(ULONG_PTR kind, const CommandBlock& block,
                       DWORD bytes = sizeof(CommandBlock)) {
        COPYDATASTRUCT cds{kind, bytes, const_cast<CommandBlock*>(&block)};
        return SendMessage(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds));
    }
    LRESULT request(DWORD cls, DWORD command = 0, DWORD parameter = 0,
                    ULONG_PTR kind = hidden_channel::kKindPstnRequest) {
        return send_block(kind, make_command_block(cls, command, parameter));
    }
    LRESULT user2(DWORD code, DWORD parameter = 0) {
        return SendMessage(window_, wm_user2::kMessage, code, static_cast<LPARAM>(parameter));
    }

    mv::testing::ScopedTestRoot root_;
    std::vector<pid_t> children_;
    pid_t hidden_pid_ = -1;
    HWND window_ = 0;
    HWND ip_window_ = 0;
};

inline std::string mixer_commands() {
    std::string text;
    platform::read_file(platform::session_path("test_mixer/commands.log"), text);
    return text;
}

}  // namespace mv::hidden::testing
