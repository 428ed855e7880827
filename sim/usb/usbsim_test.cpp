#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devio/devio.h"
#include "platform/hid/hid.h"
#include "platform/hid/setupapi.h"
#include "platform/testing/test_root.h"
#include "sim/usb/usbsim_client.h"

extern char** environ;

namespace {

// A program of the build, run as a person runs it: its exit code and what
// it printed.
struct Program {
    pid_t pid = -1;
    int out = -1;

    explicit Program(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        copy[0] = mv::testing::program_dir() + "/" + copy[0];
        for (auto& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
    ~Program() {
        if (out >= 0) close(out);
    }
    std::string line() {
        std::string s;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') s.push_back(c);
        return s;
    }
    int wait() { return mv::testing::wait_child(pid, 30000); }
};

int tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"mvctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program(argv).wait();
}

}  // namespace

TEST(UsbSimAcrossProcesses, AnotherProcessReadsTheRingTheToolStarts) {
    mv::testing::ScopedTestRoot root;
    ASSERT_EQ(tool({"usbsim", "plug", "6"}), 0);
    Program reader({"usbsim_reader", "3"});
    ASSERT_EQ(reader.line(), "ready");
    ASSERT_EQ(tool({"usbsim", "ring", "100,100", "3"}), 0);
    EXPECT_EQ(reader.line(), "saw 3 bursts");
    EXPECT_EQ(reader.wait(), 0);
}

TEST(UsbSimAcrossProcesses, ToolShowsWhatTheDeviceReceived) {
    mv::testing::ScopedTestRoot root;
    ASSERT_EQ(tool({"usbsim", "plug"}), 0);
    Program reports({"mvctl", "usbsim", "reports"});
    EXPECT_EQ(reports.line(), "");
    EXPECT_EQ(reports.wait(), 0);
    EXPECT_NE(tool({"usbsim", "key", "X"}), 0);
    EXPECT_NE(tool({"usbsim", "-u", "3", "offhook"}), 0);  // no such unit
    EXPECT_EQ(tool({"usbsim", "unplug"}), 0);
    EXPECT_NE(tool({"usbsim", "offhook"}), 0);
}

TEST(UsbSimSteering, TakingTheLineStopsTheRing) {
    mv::testing::ScopedTestRoot root;
    auto sim = mv::sim::usb::UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO list = SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &hid, 0, &data));
    char buffer[512];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
    ASSERT_TRUE(
        SetupDiGetDeviceInterfaceDetail(list, &data, detail, sizeof buffer, nullptr, nullptr));
    SetupDiDestroyDeviceInfoList(list);
    HANDLE h = CreateFile(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A long first burst, so that it is on when the PC answers.
    ASSERT_TRUE(sim->ring("60000,1000"));
    unsigned char report[65];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, report, 65, &n, nullptr));
    EXPECT_EQ(report[1] & 0x40, 0);
    // The PC answers with switching 26 (mode 1): the exchange stops ringing.
    unsigned char answer[65] = {0, 0x10, 0x20, '@', 8, 0x01, 0x1F, 0x72};
    ASSERT_TRUE(WriteFile(h, answer, 65, &n, nullptr));
    ASSERT_TRUE(ReadFile(h, report, 65, &n, nullptr));
    EXPECT_EQ(report[1] & 0x40, 0x40);
    std::string state = sim->state();
    EXPECT_NE(state.find("ring=idle"), std::string::npos) << state;
    EXPECT_NE(state.find("line=seized"), std::string::npos) << state;
    EXPECT_NE(state.find("line-ring=stopped"), std::string::npos) << state;
    EXPECT_FALSE(sim->ring("nonsense"));
    CloseHandle(h);
}
