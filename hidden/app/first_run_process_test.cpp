// A new user's first run, end to end: a fresh session ("Com-Port" never
// written) on Windows XP with the simulated serial adapter on COM3, the
// system's serial service running and PvWave32 installed. PvHide32 started
// with an empty command line registers LmNtDrv, searches every port without
// being asked, accepts COM3, gives the port to LmNtDrv and then serves a
// call through it. The set-up reads the adapter's model, revision and
// capabilities right after the accept, before any client opens the device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/command_results.h"
#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/debug_log_text.h"
#include "kernel/testing/hosted_session.h"
#include "platform/core/win_errors.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/window/window.h"
#include "wave/driver_registration.h"

namespace mv::hidden {
namespace {

using kernel::testing::mvctl_line;
using kernel::testing::Program;
namespace automation = ui::automation;

constexpr int kGuardMs = 60000;

bool service_running(const char* name) {
    const SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    const SC_HANDLE service = OpenService(manager, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    const bool running =
        service && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return running;
}

bool key_exists(const char* path) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class FirstRun : public ::testing::Test {
  protected:
    ~FirstRun() override {
        if (hidden_) {
            if (const HWND w = FindWindow("PvTspHiddenWindow", nullptr))
                PostMessage(w, WM_CLOSE, 0, 0);
            if (hidden_->wait(15000) == -1) hidden_->kill_now();
        }
        khost::host_control({"host", "stop"}, false);
    }
    bool host(const std::vector<std::string>& args) {
        const auto r = khost::host_control(args);
        EXPECT_EQ(r.error, 0u) << r.text;
        return r.error == 0;
    }

    mv::testing::ScopedTestRoot root_;
    std::unique_ptr<Program> hidden_;
};

TEST_F(FirstRun, AFreshSessionFindsTheAdapterOnCom3AndServesACallThroughIt) {
    ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
    ASSERT_TRUE(platform::register_system_services());
    ASSERT_TRUE(wave::register_wave_driver());
    write_setting(Setting::HandleUsb, 0);
    write_setting(Setting::AutoStartTimeout, 0);
    // The kernel host starts with the serial service, which holds COM1 and
    // COM3; LmNtDrv is not registered yet.
    ASSERT_TRUE(host({"serialsim", "plug", "COM3"}));
    // A desktop model may announce itself as 0, which its reply cannot tell
    // from silence; this one announces 12, also a desktop, so that the read
    // of the model shows.
    ASSERT_TRUE(host({"serialsim", "identity", "model", "12"}));
    ASSERT_TRUE(host({"serialsim", "identity", "revision", "37"}));
    ASSERT_TRUE(host({"driver", "unload", "Serial"}));
    ASSERT_TRUE(host({"driver", "load", "Serial"}));
    ASSERT_FALSE(key_exists(kDriverServiceKey));
    ASSERT_EQ(read_setting(Setting::ComPort), 99u);

    hidden_ = std::make_unique<Program>(std::vector<std::string>{"PvHide32"});
    // The set-up as a new user meets it: the search starts by itself.
    const HWND setup = automation::wait_window("Mervanto setup:", kGuardMs);
    ASSERT_NE(setup, 0u) << testing::debug_log_text();
    EXPECT_TRUE(key_exists(kDriverServiceKey));
    EXPECT_TRUE(key_exists("SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Devices\\LmDevice\\0"));
    // COM1 answers nothing; COM3 is found and accepted without a question.
    ASSERT_TRUE(
        mv::testing::wait_until([] { return read_setting(Setting::ComPort) == 3; }, kGuardMs))
        << testing::debug_log_text();
    ASSERT_TRUE(mv::testing::wait_until(
        [] { return automation::find_window("Mervanto setup:") == 0; }, kGuardMs));
    EXPECT_TRUE(automation::message_boxes().empty());
    // The driver takes COM3: its port setting and its running service.
    EXPECT_EQ(ReadDriverComPort(99), 3u);
    ASSERT_TRUE(mv::testing::wait_until([] { return service_running("LmNtDrv"); }, kGuardMs));
    // The device was asked through LmNtDrv while the set-up ended: what it
    // answered is kept, and the query did not give up.
    EXPECT_EQ(read_setting(Setting::DeviceModel), 12u) << testing::debug_log_text();
    EXPECT_EQ(read_setting(Setting::DeviceRevision), 37u);
    EXPECT_EQ(read_setting(Setting::DeviceCapabilities), 0x8F89F00Fu);
    EXPECT_EQ(read_setting(Setting::DeviceBuild), 5u);
    EXPECT_EQ(testing::debug_log_text().find("Query for ;C00000011 timed-out"), std::string::npos);

    // A call through the adapter: a client opens the device, the line rings
    // and the client hears it, goes off hook and closes.
    EXPECT_EQ(mvctl_line({"hidden", "send", "4", "0"}), "4129 (0x00001021)");
    Program events({"mvctl", "events", "pstn", "--count", "1", "--timeout", "20000"});
    ASSERT_FALSE(events.until("attached to").empty());
    ASSERT_TRUE(host({"serialsim", "ring", "200,300", "1"}));
    EXPECT_FALSE(events.until("event 118 ").empty()) << "RING";
    EXPECT_EQ(mvctl_line({"hidden", "send", "3", "26"}).substr(0, 1), "0");
    EXPECT_TRUE(mv::testing::wait_until(
        [&] {
            return khost::host_control({"serialsim", "commands"}).text.find("\n26") !=
                   std::string::npos;
        },
        kGuardMs));
    EXPECT_EQ(mvctl_line({"hidden", "send", "5", "0"}), "4130 (0x00001022)");
}

}  // namespace
}  // namespace mv::hidden
