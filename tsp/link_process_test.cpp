// The provider's link across the real processes: the kernel host with the
// simulated USB adapter, PvHide32 driving it, and programs that load
// PvTsp32 and run its link next to the session tool's event client.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"

namespace mv::tsp {
namespace {

using namespace std::chrono_literals;
using mv::testing::ChildOutput;

// Runs the provider's link between real processes and judges it by the text that probes, the
// session tool and the hidden application write. Each test starts its children, waits for a line
// that proves they are ready, acts on the simulated adapter and then checks output, log or device
// state. Where no child prints a line to wait for, this template polls a condition every 10 ms and
// gives up after 20 seconds. The fixture owns the test root, the adapter client and PvHide32, and
// stops PvHide32 before the kernel host.
template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A child program of the build with its output.
struct Child {
    // A failed start leaves pid without a positive value and out null, so the destructor has no
    // process to wait for.
    Child(const std::string& program, const std::vector<std::string>& args) {
        int fd = -1;
        pid = mv::testing::spawn_program(program, args, &fd, true);
        if (pid > 0) out = std::make_unique<ChildOutput>(pid, fd);
    }
    ~Child() {
        // The output reader goes first, then the child is waited for with a limit, so that no
        // ended process is left behind.
        out.reset();
        if (pid > 0) mv::testing::wait_child(pid, 10000);
    }
    pid_t pid = -1;
    std::unique_ptr<ChildOutput> out;
};

// Reads the whole log again on each call, so a condition polled by eventually sees lines added
// since the last try.
std::string hidden_log() {
    std::string log;
    platform::read_file(hidden::hide_log_path(), log);
    return log;
}

class LinkProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
    }
    ~LinkProcessTest() override {
        // Tests that never start PvHide32 leave hidden_ at -1. The check matters: kill with -1
        // would signal every process the test may reach.
        if (hidden_ > 0) {
            kill(hidden_, SIGTERM);
            mv::testing::wait_child(hidden_, 5000);
        }
        // The host goes last, since PvHide32 drives the adapter through it.
        khost::host_control({"host", "stop"}, false);
    }
    // PvHide32 set to a USB adapter, with one plugged.
    void start_hidden_application(const std::vector<std::string>& plug = {"10"}) {
        // Registry values and adapter are both in place before PvHide32 is started, so it finds
        // them from its first read on.
        HKEY key = 0;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, hidden_channel::kMachineKey, &key), 0);
        // The values are unsigned so that their size is the four bytes REG_DWORD calls for.
        for (const auto& [name, value] : {std::pair{"Com-Port", 96u}, std::pair{"Handle USB", 1u}})
            RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
        RegCloseKey(key);
        std::vector<std::string> args{"plug"};
        args.insert(args.end(), plug.begin(), plug.end());
        ASSERT_EQ(device_.run(args).error, 0u) << "the kernel host did not plug the adapter";
        hidden_ = mv::testing::spawn_program("PvHide32", {});
        ASSERT_GT(hidden_, 0);
        // The window is the sign that the application is ready to be reached; a process ID alone
        // shows only that it was started.
        ASSERT_TRUE(eventually([] { return FindWindow(hidden_channel::kWindowClass, nullptr); }));
    }

    // Members are destroyed after the destructor's body, so the test root still exists while
    // PvHide32 and the host are stopped.
    mv::testing::ScopedTestRoot root_;
    sim::usb::UsbSimClient device_;
    pid_t hidden_ = -1;
};

TEST_F(LinkProcessTest, TwoLinksAndTheSessionToolEachSeeTheRingOnce) {
    start_hidden_application();
    Child first("mv_tsp_link_probe", {"--log", "!x", "--open", "--timeout", "40000"});
    // Runs without --open, so the test also shows that a ring reaches a client that has not opened
    // the device itself.
    Child second("mv_tsp_link_probe", {"--timeout", "40000"});
    Child tool("mvctl", {"events", "pstn", "--timeout", "40000"});
    ASSERT_TRUE(first.out->wait_for("link up as client")) << first.out->text();
    ASSERT_TRUE(second.out->wait_for("link up as client")) << second.out->text();
    ASSERT_TRUE(tool.out->wait_for("attached to")) << tool.out->text();
    ASSERT_TRUE(first.out->wait_for("device open answered 4129")) << first.out->text();
    EXPECT_NE(first.out->text(), second.out->text());  // two client indexes
    // The provider's line reaches the hidden application's log as it was sent.
    EXPECT_TRUE(eventually([] { return hidden_log().find("PvTsp!x") != std::string::npos; }))
        << hidden_log();

    // The ring comes only after all three clients are attached; one that joined later could miss
    // it and fail for the wrong reason.
    ASSERT_TRUE(device_.ring("1500,500", 1));
    // The space after the number keeps a longer one, such as 1180, from matching.
    for (Child* c : {&first, &second})
        ASSERT_TRUE(c->out->wait_for("event 118 "))
            << c->out->text() << tool.out->text() << hidden_log();
    ASSERT_TRUE(tool.out->wait_for("event 118 ")) << tool.out->text();
    kill(first.pid, SIGTERM);
    kill(second.pid, SIGTERM);
    kill(tool.pid, SIGTERM);
    // Events are counted only once each program's output has ended, so a late duplicate would
    // still be found.
    for (Child* c : {&first, &second, &tool}) ASSERT_TRUE(c->out->wait_end());
    EXPECT_EQ(first.out->count("event 118 "), 1u) << first.out->text();
    EXPECT_EQ(second.out->count("event 118 "), 1u) << second.out->text();
    EXPECT_EQ(tool.out->count("event 118 "), 1u) << tool.out->text();
}

// The provider opens the device through PvHide32, keeps the call a ring
// offers in Active, takes the line for it on a Zu@r (version 51: 26 is
// carried out as 106 and kept as 26), and closes the device again.
TEST_F(LinkProcessTest, TheProviderOpensTheDeviceKeepsItsCallAndTakesTheLine) {
    start_hidden_application({"6"});
    Child probe("mv_tsp_link_probe", {"--open", "--switch", "26", "--calls", "--timeout", "40000"});
    ASSERT_TRUE(probe.out->wait_for("device open answered 4129")) << probe.out->text();
    ASSERT_TRUE(probe.out->wait_for("model 6 version 51")) << probe.out->text();
    // The default switching (58) reached the hidden application.
    EXPECT_TRUE(eventually([] {
        return hidden_log().find("Default switching=0000003a") != std::string::npos;
    })) << hidden_log();

    ASSERT_TRUE(device_.ring("1500,500", 1));
    // The handle printed here, 0x00000100, is the one the hidden application's log must show in
    // the next check.
    ASSERT_TRUE(probe.out->wait_for("new call 0x00000100 in Active")) << probe.out->text();
    EXPECT_TRUE(eventually([] {
        return hidden_log().find("PvTsp --->Active[0](00000100) ;S00000000") != std::string::npos;
    })) << hidden_log();
    ASSERT_TRUE(probe.out->wait_for("switching 26 answered 0 current 26 line in use 1"))
        << probe.out->text() << hidden_log();
    // 0000006a is 106 in hexadecimal. The log is read just once, because the probe has already
    // printed the answer to this command.
    EXPECT_NE(hidden_log().find("Command from PSTN: ;C0000006a"), std::string::npos)
        << hidden_log();
    EXPECT_TRUE(eventually([this] {
        return device_.state().find("line=seized") != std::string::npos;
    })) << device_.state();

    // SIGTERM lets the probe shut down in order, so its closing of the device can still be seen in
    // its output.
    kill(probe.pid, SIGTERM);
    ASSERT_TRUE(probe.out->wait_for("device close answered 4130")) << probe.out->text();
    ASSERT_TRUE(probe.out->wait_end());
}

TEST_F(LinkProcessTest, AKilledClientsSlotIsTakenAgain) {
    start_hidden_application();
    {
        Child gone("mv_tsp_link_probe", {"--timeout", "60000"});
        ASSERT_TRUE(gone.out->wait_for("link up as client 0")) << gone.out->text();
        // SIGKILL gives the client no chance to release its slot, so the slot must be won back
        // without its help.
        kill(gone.pid, SIGKILL);
        ASSERT_TRUE(gone.out->wait_end());
    }
    // Starts after the block above has waited for the killed process. Getting index 0 again, not
    // 1, proves that the slot was reused.
    Child next("mv_tsp_link_probe", {"--timeout", "1"});
    ASSERT_TRUE(next.out->wait_for("link up as client 0")) << next.out->text();
    ASSERT_TRUE(next.out->wait_for("done after 0 events"));
}

// Does not call start_hidden_application: the provider must still load, and must answer a request
// with an error instead of waiting without end.
TEST_F(LinkProcessTest, WithoutTheHiddenApplicationRequestsFail) {
    Child probe("mv_tsp_link_probe", {"--request", "--timeout", "1"});
    ASSERT_TRUE(probe.out->wait_for("PvTsp32 loaded")) << probe.out->text();
    ASSERT_TRUE(probe.out->wait_for("request answered 0x80000043")) << probe.out->text();
    ASSERT_TRUE(probe.out->wait_for("link not up")) << probe.out->text();
}

}  // namespace
}  // namespace mv::tsp
