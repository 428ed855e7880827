// The hidden application as a program: started in a fresh session, reached
// from this test process (another process) through its real window, with the
// stand-in IP-telephony application as a third process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"
#include "hidden/app/power_decision.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/debug_log_text.h"
#include "hidden/testing/test_usb_control.h"
#include "hidden/win32/registry_access.h"
#include "platform/core/handle_table.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/mm/installed_drivers.h"
#include "platform/registry/registry.h"
#include "platform/testing/port_flood.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuard = 10s;  // failure guard of every wait

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            int* stdout_fd = nullptr) {
    return mv::testing::spawn_program(program, args, stdout_fd);
}

// Runs a program to its end and gives its output.
std::string run_for_output(const std::string& program, const std::vector<std::string>& args) {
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
bool wait_until(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

HWND wait_for_window(const char* cls) {
    HWND w = 0;
    wait_until([&] { return (w = FindWindow(cls, nullptr)) != 0; });
    return w;
}

std::string log_text() {
    return testing::debug_log_text();
}

bool log_has(const std::string& line) {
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

TEST_F(HiddenProcessTest, PublishesItsValuesForTheTool) {
    start_hidden();
    const std::string out = run_for_output("mvctl", {"hidden", "values"});
    EXPECT_NE(out.find("WindowClass        REG_SZ    PvTspHiddenWindow"), std::string::npos) << out;
    EXPECT_NE(out.find("MessageCode        REG_DWORD 1026"), std::string::npos) << out;
    EXPECT_NE(out.find("wParamForSuspend   REG_DWORD 4144"), std::string::npos) << out;
    EXPECT_NE(out.find("wParamForResume    REG_DWORD 4145"), std::string::npos) << out;
    EXPECT_NE(out.find("\\PvHide32.exe\n"), std::string::npos) << out;  // the Path value
    EXPECT_NE(out.find("window             " + std::to_string(window_)), std::string::npos) << out;

    // The tool's command block reaches the window and prints its result.
    EXPECT_EQ(run_for_output("mvctl", {"hidden", "send", "3", "4103"}), "0 (0x00000000)\n");
    EXPECT_EQ(run_for_output("mvctl", {"hidden", "send", "4", "0"}), "4129 (0x00001021)\n");
    EXPECT_EQ(run_for_output("mvctl", {"hidden", "send", "3", "4103"}), "1 (0x00000001)\n");
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(HiddenProcessTest, OpenWhileAnotherOpenIsInsideTheProcessorIsBusy) {
    start_ip_app({"--hold", "4160"});
    start_hidden();
    const HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, "IpStandInHolding");
    const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, "IpStandInRelease");

    // An IP client in another process opens; the IP application holds its
    // answer, so the open stays inside the processor.
    const pid_t ip_client = mv::testing::start_child([] {
        const HWND w = FindWindow(hidden_channel::kWindowClass, nullptr);
        CommandBlock b = make_command_block(request_class::kOpenPlug, 0, 0);
        COPYDATASTRUCT cds{hidden_channel::kKindIpRequest, sizeof b, &b};
        const LRESULT r = SendMessage(w, WM_COPYDATA, w, reinterpret_cast<LPARAM>(&cds));
        return r == static_cast<LRESULT>(cmd_result::kOpened) ? 0 : 1;
    });
    ASSERT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);

    EXPECT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kBusy));
    EXPECT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kBusy));
    EXPECT_TRUE(log_has("Hide **** Already opening, BUSY... ****"));
    EXPECT_FALSE(log_has("OPEN_PLUG Command from PSTN"));  // never reached the processor

    SetEvent(release);
    EXPECT_EQ(mv::testing::wait_child(ip_client), 0);
    // The busy answers changed nothing: the IP client's close ends the only
    // open there is.
    EXPECT_EQ(request(request_class::kClosePlug, 0, 0, hidden_channel::kKindIpRequest),
              static_cast<LRESULT>(cmd_result::kClosed));
    EXPECT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 0);
    CloseHandle(holding);
    CloseHandle(release);
}

TEST_F(HiddenProcessTest, CloseThatAnswersClosedLowersThePstnCount) {
    // The device is turned on by the user; whether clients still hold it
    // decides the standby.
    write_setting(Setting::AutoStartTimeout, 0);
    start_ip_app();
    start_hidden();
    SendMessage(window_, WM_COMMAND, 40019, 0);
    ASSERT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 1);

    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    EXPECT_EQ(SendMessage(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              BROADCAST_QUERY_DENY);
    ASSERT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kClosed));
    EXPECT_EQ(SendMessage(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    EXPECT_TRUE(log_has("Hide!Quindrel SUSPENDED !"));
}

TEST_F(HiddenProcessTest, FailedCloseLeavesThePstnCount) {
    write_setting(Setting::AutoStartTimeout, 0);
    start_ip_app({"--hold", "4161"});
    start_hidden();
    const HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, "IpStandInHolding");
    const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, "IpStandInRelease");
    SendMessage(window_, WM_COMMAND, 40019, 0);
    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    ASSERT_EQ(request(request_class::kOpenPlug, 0, 0, hidden_channel::kKindIpRequest),
              static_cast<LRESULT>(cmd_result::kOpened));

    // The IP client's close waits for the IP application; the PSTN close
    // that comes meanwhile fails.
    const pid_t ip_client = mv::testing::start_child([] {
        const HWND w = FindWindow(hidden_channel::kWindowClass, nullptr);
        CommandBlock b = make_command_block(request_class::kClosePlug, 0, 0);
        COPYDATASTRUCT cds{hidden_channel::kKindIpRequest, sizeof b, &b};
        const LRESULT r = SendMessage(w, WM_COPYDATA, w, reinterpret_cast<LPARAM>(&cds));
        return r == static_cast<LRESULT>(cmd_result::kClosed) ? 0 : 1;
    });
    ASSERT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kBusy));
    SetEvent(release);
    ASSERT_EQ(mv::testing::wait_child(ip_client), 0);

    // The PSTN client still holds the device.
    EXPECT_EQ(SendMessage(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              BROADCAST_QUERY_DENY);
    ASSERT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kClosed));
    EXPECT_EQ(SendMessage(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    CloseHandle(holding);
    CloseHandle(release);
}

TEST_F(HiddenProcessTest, DigitCodesReachTheDispatcherFolded) {
    // A serial model: the wave driver's volume requests count.
    write_setting(Setting::ComPort, 1);
    start_hidden();
    EXPECT_EQ(user2(0x45), 0);
    EXPECT_TRUE(log_has("Hide PSTN Event: ;E00000040,00000005\n"));
    EXPECT_TRUE(log_has("Hide Dispatch ;E00000040,00000005\n"));
    // 0x1065 (4197) is the wave driver's request to set the wave-in gain.
    EXPECT_EQ(user2(0x1065, 2), 0);
    EXPECT_EQ(user2(wm_user2::kGetWaveInGain), 2);
    EXPECT_FALSE(log_has("PSTN Event: ;E00001065"));
}

TEST_F(HiddenProcessTest, VolumeRequestFollowsTheComPort) {
    struct Case {
        DWORD com_port;
        LRESULT volume_after;
    };
    for (const Case c : {Case{96, 0x8000}, Case{1, 1234}}) {
        SCOPED_TRACE(c.com_port);
        write_setting(Setting::ComPort, c.com_port);
        start_hidden();
        EXPECT_EQ(user2(wm_user2::kSetWaveOutVolume, 1234), 0);
        EXPECT_EQ(user2(wm_user2::kGetWaveOutVolume), c.volume_after);
        EXPECT_EQ(stop_hidden(), 0);
    }
}

TEST_F(HiddenProcessTest, QuerySuspendIsRefusedWhileAPstnClientHoldsTheDevice) {
    write_setting(Setting::StandbyWhenDeviceOn, 0);
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    EXPECT_EQ(SendMessage(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              BROADCAST_QUERY_DENY);
    EXPECT_TRUE(log_has("Hide!Can not suspend - someone using... !"));
    EXPECT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 1);
    EXPECT_FALSE(log_has("Closing DEVICE"));
}

TEST_F(HiddenProcessTest, SecondStartWithTerminateClosesTheFirst) {
    start_hidden();
    const pid_t second = spawn("PvHide32", {"terminate", "now"});
    EXPECT_EQ(mv::testing::wait_child(second), 0);
    EXPECT_EQ(mv::testing::wait_child(hidden_pid_), 0);
    std::erase(children_, hidden_pid_);
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(HiddenProcessTest, SecondStartForwardsItsVerbs) {
    start_hidden();
    const pid_t plain = spawn("PvHide32", {});
    EXPECT_EQ(mv::testing::wait_child(plain), 0);
    EXPECT_TRUE(IsWindow(window_));

    EXPECT_EQ(mv::testing::wait_child(spawn("PvHide32", {"SUSPEND"})), 0);
    EXPECT_TRUE(wait_until([] { return log_has("Hide PSTN Event: ;E00001030,00000000"); }));
    // Suspended: opens fail until the forwarded resume.
    EXPECT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kDeviceClosed));
    EXPECT_EQ(mv::testing::wait_child(spawn("PvHide32", {"Resume"})), 0);
    EXPECT_TRUE(wait_until([] { return log_has("Hide PSTN Event: ;E00001031,00000000"); }));
    // The service thread may take the posted resume off the main thread's
    // queue and carry it out there, so an open sent at once can still find
    // the device suspended; the resume holds once it has been carried out.
    EXPECT_TRUE(wait_until([this] {
        return request(request_class::kOpenPlug) == static_cast<LRESULT>(cmd_result::kOpened);
    }));

    // CALL arrives as an IP client's call request.
    EXPECT_EQ(mv::testing::wait_child(spawn("PvHide32", {"call", "5551234"})), 0);
    EXPECT_TRUE(log_has("Hide Command from IP: ;C00001091,00000000"));
}

TEST_F(HiddenProcessTest, IpEventsAreHandledByTheMessageLoop) {
    start_ip_app();
    start_hidden();
    PostMessage(ip_window_, WM_USER + 10, 225, 7);
    EXPECT_TRUE(wait_until([] { return log_has("Hide Dispatch IP ;E000000e1,00000007"); }));
    EXPECT_TRUE(log_has("Hide IP Event: ;E000000e1,00000007"));
}

TEST_F(HiddenProcessTest, AnIpOpenStartsTheMissingIpApplication) {
    ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir(), {"ip_app_standin"}));
    write_setting_text(Setting::IpAppPath, "C:\\Program Files\\Mervanto\\ip_app_standin.exe");
    start_hidden();
    const LRESULT r = request(request_class::kOpenPlug, 0, 0, hidden_channel::kKindIpRequest);
    // The program is started without waiting; the open succeeds only when
    // its window came up in time.
    EXPECT_TRUE(r == static_cast<LRESULT>(cmd_result::kIpAppMissing) ||
                r == static_cast<LRESULT>(cmd_result::kOpened))
        << r;
    const HWND ip = wait_for_window(hidden_channel::kIpAppWindowClass);
    ASSERT_NE(ip, 0u);
    DWORD pid = 0;
    GetWindowThreadProcessId(ip, &pid);
    children_.push_back(static_cast<pid_t>(pid));
}

TEST_F(HiddenProcessTest, ShortOrMisaddressedCopyDataIsIgnored) {
    start_hidden();
    const CommandBlock b = make_command_block(request_class::kOpenPlug, 0, 0);
    EXPECT_EQ(send_block(hidden_channel::kKindPstnRequest, b, 100), 1);
    COPYDATASTRUCT cds{hidden_channel::kKindPstnRequest, sizeof b, const_cast<CommandBlock*>(&b)};
    EXPECT_EQ(SendMessage(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    EXPECT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 0);
}

// Hundreds of connections to its window that announce the largest block
// and stall cost PvHide32 no more than its message port's bounds, and a
// client in another process is served all the while.
TEST_F(HiddenProcessTest, AFloodOfStalledConnectionsLeavesItServingAClient) {
    start_hidden();
    const long threads_before = mv::testing::process_status(hidden_pid_, "Threads");
    const long rss_before = mv::testing::process_status(hidden_pid_, "VmRSS");
    std::vector<int> flood = mv::testing::open_stalled_frames(hidden_pid_, window_, 300);
    EXPECT_EQ(flood.size(), 300u);
    // Those beyond what one process may hold are refused at once.
    EXPECT_TRUE(wait_until([&] { return mv::testing::count_ended(flood) >= 300 - 8; }));
    const long threads = mv::testing::process_status(hidden_pid_, "Threads");
    const long rss = mv::testing::process_status(hidden_pid_, "VmRSS");
    const HWND window = window_;
    const pid_t client = mv::testing::start_child([window] {
        const CommandBlock b =
            make_command_block(request_class::kCommand, client_command::kDeviceInUse, 0);
        COPYDATASTRUCT cds{hidden_channel::kKindPstnRequest, sizeof b,
                           const_cast<CommandBlock*>(&b)};
        return SendMessage(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&cds)) == 0 ? 0
                                                                                             : 1;
    });
    EXPECT_EQ(mv::testing::wait_child(client), 0);
    for (int fd : flood) close(fd);
    EXPECT_LE(threads - threads_before, 8 + 2) << "threads before: " << threads_before;
    EXPECT_LT(rss - rss_before, 64 * 1024) << "kB; before: " << rss_before;
}

}  // namespace
}  // namespace mv::hidden

namespace mv::hidden {
namespace {

std::string device_calls() {
    std::string text;
    platform::read_file(platform::session_path(kTestUsbCallsLog), text);
    return text;
}

TEST_F(HiddenProcessTest, EveryCommandTakesTheOnePathToTheUsbDevice) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    EXPECT_NE(device_calls().find("PvInitialize 17\nPvOpen\n"), std::string::npos)
        << device_calls();

    // A device command of a client, and the capability queries answered from
    // the device's reply and then from the cache it wrote.
    EXPECT_EQ(request(request_class::kCommand, 63), 0);
    EXPECT_NE(device_calls().find("PvDoCommand 63 0\n"), std::string::npos) << device_calls();
    EXPECT_EQ(request(request_class::kCommand, 33), 0xCF8DF01F);
    EXPECT_EQ(read_setting(Setting::DeviceCapabilities), 0xCF8DF01Fu);
    EXPECT_EQ(read_setting(Setting::ExtendedDeviceCapabilities), 0x12u);
    EXPECT_EQ(read_setting(Setting::DeviceBuild), 7u);
    EXPECT_EQ(request(request_class::kCommand, client_command::kExtendedCapabilities), 0x12);
    EXPECT_TRUE(log_has("Power ON - Caps=00000012,cf8df01f (Build=7)"));

    ASSERT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kClosed));
    EXPECT_NE(device_calls().find("PvClose 0\nPvShutdown 0\n"), std::string::npos)
        << device_calls();
    EXPECT_EQ(stop_hidden(), 0);
}

TEST_F(HiddenProcessTest, ASuspendLeavesTheUsbDeviceToItsHolderAfterTheResume) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    const auto opens = [] {
        const std::string calls = device_calls();
        std::size_t n = 0;
        for (auto at = calls.find("PvOpen\n"); at != std::string::npos;
             at = calls.find("PvOpen\n", at + 1))
            ++n;
        return n;
    };
    ASSERT_EQ(opens(), 1u);

    // The library goes with the suspend; the device is closed before it.
    EXPECT_EQ(mv::testing::wait_child(spawn("PvHide32", {"suspend"})), 0);
    EXPECT_TRUE(wait_until([] { return log_has("!**** USB dll freed ! ****"); }));
    EXPECT_NE(device_calls().find("PvClose 0\nPvShutdown 0\n"), std::string::npos)
        << device_calls();
    EXPECT_EQ(mv::testing::wait_child(spawn("PvHide32", {"resume"})), 0);
    EXPECT_TRUE(wait_until([&] { return opens() == 2; })) << device_calls();

    // The client that held it goes on using it.
    EXPECT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 1);
    request(request_class::kCommand, 8);
    const std::string calls = device_calls();
    EXPECT_NE(calls.find("PvDoCommand 8 0\n", calls.rfind("PvOpen\n")), std::string::npos) << calls;
    ASSERT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kClosed));
    EXPECT_EQ(stop_hidden(), 0);
}

}  // namespace
}  // namespace mv::hidden

namespace mv::hidden {
namespace {

std::string mixer_commands() {
    std::string text;
    platform::read_file(platform::session_path("test_mixer/commands.log"), text);
    return text;
}

TEST_F(HiddenProcessTest, EveryCommandTakesTheOnePathToTheWaveDriversMixer) {
    // A serial model: the test mixer driver plays the wave driver's channel.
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
    start_hidden();

    // The wave driver asks for the hidden window, as it does when it loads.
    EXPECT_EQ(user2(wm_user2::kHiddenHandleRequest), 0);
    ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
    EXPECT_EQ(request(request_class::kCommand, 63), 0);
    // The capability record comes back as long-event data.
    EXPECT_EQ(request(request_class::kCommand, 33), 0x8F0DF00D);
    EXPECT_EQ(read_setting(Setting::DeviceCapabilities), 0x8F0DF00Du);
    EXPECT_EQ(read_setting(Setting::DeviceBuild), 9u);
    EXPECT_EQ(request(request_class::kCommand, client_command::kExtendedCapabilities), 0x200);
    ASSERT_EQ(request(request_class::kClosePlug), static_cast<LRESULT>(cmd_result::kClosed));
    // The first open's initialisation asks the device afresh and sets it up;
    // the client's 33 is answered from what it found. The last close puts
    // the set back on the line before the port is closed.
    EXPECT_EQ(mixer_commands(), "4097 " + std::to_string(window_) +
                                    "\n4112 1\n4160 0\n1 0\n17 0\n33 0\n49 0\n"
                                    "57 0\n137 128\n153 0\n169 0\n141 70\n221 1\n237 70\n"
                                    "199 95\n215 2\n142 15\n126 0\n14 0\n"
                                    "63 0\n58 0\n4161 0\n");
    EXPECT_EQ(stop_hidden(), 0);
}

}  // namespace
}  // namespace mv::hidden
