// The fax and modem pass-through on the simulated machine's COM ports: the
// provider opens the modem's port through the system's serial service in
// the session's kernel host, asks the hidden application (here a stand-in
// of its window) to let the device go when the port is held, and hands the
// port to a program in another process, which talks to the modem.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/system_commands.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/pass_through.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace cc = client_command;
using Commands = std::vector<std::pair<DWORD, DWORD>>;

constexpr const char* kModemClass =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
const Commands kSuspended{{cc::kSuspendCom, 0}};
const Commands kSuspendedAndResumed{{cc::kSuspendCom, 0}, {cc::kResumeCom, 0}};

HANDLE open_port(const char* name) {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
}

class PassThroughTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        SetMachineText(kModemClass, "Class", "Modem");
        modem("0000", "COM12");
        modem("0001", "COM3");  // no UART there
        ASSERT_TRUE(host({"serialsim", "port", "COM12", "modem"}));
        ASSERT_TRUE(host({"driver", "load", "Serial"}));
        ASSERT_TRUE(TheHiddenLink().Attach());
        ASSERT_EQ(TheHiddenLink().StartHiddenLink(), 1);
        InitLineData(0, nullptr);
        guard_.emplace();
        call_ = AllocCall(0x300, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        TheLineData().active = call_;
        hidden_.clear_blocks();
    }
    void TearDown() override {
        if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
        SetPendingAction(kNoPendingAction);
        guard_.reset();
        TheHiddenLink().Detach();
    }
    ~PassThroughTest() override { khost::host_control({"host", "stop"}, false); }

    static bool host(const std::vector<std::string>& args) {
        const auto r = khost::host_control(args);
        EXPECT_EQ(r.error, 0u) << r.text;
        return r.error == 0;
    }
    static void modem(const std::string& entry, const std::string& port) {
        const std::string path = std::string(kModemClass) + "\\" + entry;
        SetMachineText(path, "AttachedTo", port);
        SetMachineText(path, "Model", "Modem on " + port);
    }
    // Leaves the pass-through with the Active call as a voice call again.
    void leave() {
        call_->bearer_mode = kBearerPassThrough;
        LeavePassThrough(call_);
        EXPECT_EQ(call_->bearer_mode, LINEBEARERMODE_VOICE);
        EXPECT_FALSE(ModemPortOpen());
    }

    mv::testing::ScopedTestRoot root_;
    HiddenStandIn hidden_;
    std::optional<ProviderGuard> guard_;
    ATSPCallData* call_ = nullptr;
    HANDLE holder_ = INVALID_HANDLE_VALUE;
};

TEST_F(PassThroughTest, TheModemOnCom12IsOpenedAndNotCom1) {
    TheLineData().pass_through_entry = 0;
    ASSERT_EQ(EnterPassThrough(), 0);
    EXPECT_EQ(Narrow(TheLineData().port_name), "COM12");
    EXPECT_TRUE(ModemPortOpen());
    EXPECT_EQ(PendingAction(), kActionPassThroughConnected);
    EXPECT_TRUE(hidden_.commands().empty());  // opened at the first try
    // The provider holds COM12; COM1 is free.
    EXPECT_EQ(open_port("\\\\.\\COM12"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const HANDLE com1 = open_port("COM1");
    EXPECT_NE(com1, INVALID_HANDLE_VALUE);
    CloseHandle(com1);
    // Entered again, the port stays as it is.
    EXPECT_EQ(EnterPassThrough(), 0);
    EXPECT_TRUE(hidden_.commands().empty());

    leave();
    EXPECT_TRUE(hidden_.commands().empty());  // it had let nothing go
    const HANDLE again = open_port("\\\\.\\COM12");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(PassThroughTest, APortHeldElsewhereIsFreedBySuspendingAndTheDeviceIsResumedAtLeave) {
    holder_ = open_port("\\\\.\\COM12");
    ASSERT_NE(holder_, INVALID_HANDLE_VALUE);
    // The hidden application lets the port go when it suspends.
    hidden_.set_responder([this](const CommandBlock& b) -> std::optional<LRESULT> {
        if (b.command == cc::kSuspendCom && holder_ != INVALID_HANDLE_VALUE) {
            CloseHandle(holder_);
            holder_ = INVALID_HANDLE_VALUE;
        }
        return std::nullopt;
    });
    TheLineData().pass_through_entry = 0;
    ASSERT_EQ(EnterPassThrough(), 0);
    EXPECT_EQ(hidden_.commands(), kSuspended);
    leave();
    EXPECT_EQ(hidden_.commands(), kSuspendedAndResumed);
}

TEST_F(PassThroughTest, APortThatCannotBeOpenedFailsAndTheDeviceIsResumedAtOnce) {
    struct Case {
        DWORD entry;
        bool held;
        const char* logged;
    } cases[] = {
        {0, true, "PvTsp!Trying to Open 32 Bit COM -  FAILED (00000005)"},
        {1, false, "PvTsp!Trying to Open 32 Bit COM -  FAILED (00000002)"},
    };
    for (const auto& c : cases) {
        if (c.held) holder_ = open_port("\\\\.\\COM12");
        hidden_.clear_blocks();
        TheLineData().pass_through_entry = c.entry;
        EXPECT_EQ(EnterPassThrough(), LINEERR_OPERATIONFAILED) << c.entry;
        EXPECT_EQ(hidden_.commands(), kSuspendedAndResumed) << c.entry;
        EXPECT_TRUE(hidden_.has_line(c.logged)) << c.entry;
        EXPECT_FALSE(ModemPortOpen());
        EXPECT_EQ(PendingAction(), kNoPendingAction);
        // Nothing to leave: the device is not resumed twice.
        hidden_.clear_blocks();
        leave();
        EXPECT_TRUE(hidden_.commands().empty());
    }
}

TEST_F(PassThroughTest, TheHandleHandedToAnotherProcessTalksToTheModem) {
    guard_.reset();
    int fd = -1;
    const pid_t probe = mv::testing::spawn_program(
        "mv_tsp_link_probe",
        {"--pass-through", "0", "--to", std::to_string(getpid()), "--timeout", "60000"}, &fd, true);
    ASSERT_GT(probe, 0);
    mv::testing::ChildOutput out(probe, fd);
    ASSERT_TRUE(out.wait_for("pass-through answered 0 port COM12")) << out.text();
    ASSERT_TRUE(out.wait_for("modem handle 0x")) << out.text();
    const std::string text = out.text();
    const HANDLE port = static_cast<HANDLE>(
        std::strtoul(text.c_str() + text.find("modem handle 0x") + 15, nullptr, 16));
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    // The handle is this process's own: it writes and reads the modem's line.
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(port, "AT\r", 3, &n, nullptr)) << GetLastError();
    char answer[7] = {};
    ASSERT_TRUE(ReadFile(port, answer, 6, &n, nullptr)) << GetLastError();
    EXPECT_EQ(std::string(answer, n), "\r\nOK\r\n");
    EXPECT_EQ(khost::host_control({"serialsim", "modem", "COM12"}).text, "AT\n");

    // The provider lets its handle go; the port is free once this one goes.
    kill(probe, SIGTERM);
    ASSERT_TRUE(out.wait_for("pass-through left")) << out.text();
    ASSERT_TRUE(out.wait_end());
    mv::testing::wait_child(probe, 10000);
    EXPECT_EQ(open_port("\\\\.\\COM12"), INVALID_HANDLE_VALUE);
    CloseHandle(port);
    const HANDLE again = open_port("\\\\.\\COM12");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

}  // namespace
}  // namespace mv::tsp
