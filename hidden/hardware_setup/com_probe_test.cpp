// The COM-port probe against the simulated machine: the serial adapter (or
// nothing, or a port in use) on a COM port served by the serial service,
// each case with the log lines it leaves and the port's settings after it.
#include "hidden/hardware_setup/com_probe.h"
#include "hidden/hardware_setup/kernel_driver_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hidden/log/hide_log.h"
#include "platform/core/last_error.h"
#include "platform/devio/comm.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"

namespace mv::hidden {
namespace {

// Runs the COM probe and the port-driver switch against a simulated serial line, and judges them
// by their result, their log lines and, where it matters, the port's settings or the adapter's
// reset count. A test first plugs a port or adapter through host(), then starts the serial driver,
// then probes. The log sink fills a list that lines() returns and empties, so each reading covers
// only what was logged since the last one. The probe logs from its own thread too, hence the lock
// around that list.
class ComProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        set_log_sink([this](const std::string& line) {
            std::lock_guard lock(lines_lock_);
            lines_.push_back(line);
        });
    }
    // This body runs before the members are destroyed, so the sink, which captures this object, is
    // gone before its list and lock are. The USB probe and the tick offset are set outside the
    // fixture and would otherwise reach the next test. The host is stopped while root_ still
    // exists.
    ~ComProbeTest() override {
        set_log_sink({});
        SetUsbProbe({});
        platform::set_tick_offset(0);
        khost::host_control({"host", "stop"}, false);
    }
    bool host(const std::vector<std::string>& args) {
        // A refused command is reported here with its text, and the false result lets the caller's
        // ASSERT_TRUE end the test.
        const auto r = khost::host_control(args);
        EXPECT_EQ(r.error, 0u) << r.text;
        return r.error == 0;
    }
    std::string lines() {
        std::lock_guard lock(lines_lock_);
        std::string text;
        for (const std::string& l : lines_) text += l + "\n";
        lines_.clear();
        return text;
    }
    // Finds "name=" in the simulator's state text and reads the decimal number after it:
    // "resets=2" gives 2 for "resets". A name that is not there gives -1.
    long adapter_count(const char* port, const char* name) {
        const std::string state = khost::host_control({"serialsim", "-p", port, "state"}).text;
        const std::string key = std::string(name) + "=";
        const auto at = state.find(key);
        return at == std::string::npos ? -1
                                       : std::strtol(state.c_str() + at + key.size(), nullptr, 10);
    }
    // The port's settings, read through its own open.
    bool read_state(const char* name, DCB* dcb) {
        // The share mode 0 makes this open exclusive, so the handle has to be closed before
        // CheckCom can open the same port.
        const HANDLE h =
            CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetCommState(h, dcb);
        CloseHandle(h);
        return ok;
    }

    // Declared first, so it is set up before the other members and torn down after them.
    mv::testing::ScopedTestRoot root_;
    std::mutex lines_lock_;
    std::vector<std::string> lines_;
};

TEST_F(ComProbeTest, FindsTheAdapterOnlyWhenItAnswersItsResetAndPutsThePortBack) {
    struct Case {
        const char* name;
        const char* port_kind;  // what COM3 holds
        // Words added to the simulator's "fault" command; an empty list leaves the line without a
        // fault.
        std::vector<const char*> fault;
        DWORD tick_offset;
        int found;
        const char* lines;  // null: below
    } cases[] = {
        {"the adapter answers 10 7F", "adapter", {}, 0, 1, ""},
        {"junk before the DLE is skipped", "adapter", {"junk", "5"}, 0, 1, ""},
        {"10 then another byte, and no second BREAK",
         "adapter",
         {"wrongreset", "98"},
         0,
         0,
         "Hide!ComThread: waiting for BREAK timed-out\nHide!CheckCom: WaitForEvent timed-out\n"},
        // The device's audio comes instead of the answer: its bytes are
        // skipped until the time is over, which ends the thread inside a
        // read or between two.
        {"a BREAK but no answer", "adapter", {"noanswer"}, 0, 0, nullptr},
        {"nothing on the line",
         "bare",
         {},
         0,
         0,
         "Hide!ComThread: waiting for BREAK timed-out\nHide!CheckCom: WaitForEvent timed-out\n"},
        {"found while the tick clock wraps", "adapter", {}, 0xFFFFFFFFu - 150, 1, ""},
        {"nothing on the line while the tick clock wraps",
         "bare",
         {},
         0xFFFFFFFFu - 1500,
         0,
         "Hide!ComThread: waiting for BREAK timed-out\nHide!CheckCom: WaitForEvent timed-out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own for each case.
        mv::testing::ScopedTestRoot session;
        // The fixture's files were installed under root_; this session has a root of its own and
        // needs them as well.
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        if (std::strcmp(c.port_kind, "adapter") == 0)
            ASSERT_TRUE(host({"serialsim", "plug", "COM3"}));
        else
            ASSERT_TRUE(host({"serialsim", "port", "COM3", c.port_kind}));
        ASSERT_TRUE(host({"driver", "load", "Serial"}));
        // The port as another program left it: 9600 7E2.
        {
            const HANDLE h =
                CreateFile("COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DCB d{};
            ASSERT_TRUE(GetCommState(h, &d));
            // These settings all differ from the probe's 115200 8N1 with event character 0x10, so
            // a probe that failed to restore them would show in the comparison.
            d.BaudRate = CBR_9600;
            d.ByteSize = 7;
            d.Parity = EVENPARITY;
            d.StopBits = TWOSTOPBITS;
            d.EvtChar = 0x55;
            ASSERT_TRUE(SetCommState(h, &d));
            CloseHandle(h);
        }
        // Read through a fresh open, just as the state after the probe is, so the two records are
        // obtained in the same way.
        DCB before{};
        ASSERT_TRUE(read_state("COM3", &before));
        if (!c.fault.empty()) {
            std::vector<std::string> verb = {"serialsim", "-p", "COM3", "fault"};
            verb.insert(verb.end(), c.fault.begin(), c.fault.end());
            ASSERT_TRUE(host(verb));
        }
        // The probe's deadline must survive the wrap by unsigned subtraction. Started at tick
        // 0xFFFFFF00, 3000 ms end at 0x00000AB8; at tick 0x10 the difference is 0xAA8, so 2728 ms
        // are left after 272.
        platform::set_tick_offset(c.tick_offset);
        // Drops whatever the set-up logged, so that only the probe's lines are compared.
        lines();
        EXPECT_EQ(CheckCom(3), c.found);
        platform::set_tick_offset(0);
        const std::string logged = lines();
        // The order of the two lines is fixed, because CheckCom logs its own only after the thread
        // has ended. With audio on the line the first one varies: time running out inside
        // read_byte gives the DLE line, and running out between two reads leaves both loops and
        // gives the plain one.
        if (c.lines)
            EXPECT_EQ(logged, c.lines);
        else
            EXPECT_TRUE(logged ==
                            "Hide!ComThread: timed-out\nHide!CheckCom: WaitForEvent timed-out\n" ||
                        logged ==
                            "Hide!ComThread: waiting for DLE timed-out\n"
                            "Hide!CheckCom: WaitForEvent timed-out\n")
                << logged;
        DCB after{};
        ASSERT_TRUE(read_state("COM3", &after));
        // Both records start zeroed, so any byte that GetCommState leaves alone compares equal.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        // Stopped while this case's session still exists; the next case starts its own.
        khost::host_control({"host", "stop"}, false);
    }
}

TEST_F(ComProbeTest, PortsFromTenUpAreReachedByTheirDeviceName) {
    ASSERT_TRUE(host({"serialsim", "plug", "COM12"}));
    ASSERT_TRUE(host({"driver", "load", "Serial"}));
    // The probe opens "\\.\COM12"; the plain name would reach only COM1 to COM9. A device that is
    // found leaves no log line.
    EXPECT_EQ(CheckCom(12), 1);
    EXPECT_EQ(lines(), "");
}

TEST_F(ComProbeTest, APortThatCannotBeOpenedIsNotFound) {
    ASSERT_TRUE(host({"serialsim", "plug", "COM3"}));
    ASSERT_TRUE(host({"driver", "load", "Serial"}));
    // No UART at COM7.
    EXPECT_EQ(CheckCom(7), 0);
    // The number is the last error in eight hex digits; 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(lines(), "Hide!CheckCom: CreateFile error (00000002)\n");

    // Another process holds COM3 open.
    const HANDLE held = CreateEvent(nullptr, TRUE, FALSE, "ComProbeTestHeld");
    const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, "ComProbeTestRelease");
    // The child opens both events by name and reports by exit code: 1 when the port did not open,
    // 2 when an event did not, 0 when all went well.
    const pid_t holder = mv::testing::start_child([] {
        const HANDLE port = CreateFile("COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
        if (port == INVALID_HANDLE_VALUE) return 1;
        const HANDLE held = OpenEvent(EVENT_MODIFY_STATE, FALSE, "ComProbeTestHeld");
        const HANDLE release = OpenEvent(SYNCHRONIZE, FALSE, "ComProbeTestRelease");
        if (!held || !release) return 2;
        // Set only once the port is open, so the parent cannot probe too early.
        SetEvent(held);
        // The limit lets the child end even if the parent stops at a failed assertion and never
        // sets the event.
        WaitForSingleObject(release, 20000);
        CloseHandle(port);
        return 0;
    });
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    // Counted after the child's open, so the comparison below covers CheckCom alone.
    const long resets = adapter_count("COM3", "resets");
    EXPECT_EQ(CheckCom(3), 0);
    // Error 5 is ERROR_ACCESS_DENIED. The probe returns at the failed open, before it moves DTR or
    // RTS, which is why the reset count stays the same.
    EXPECT_EQ(lines(), "Hide!CheckCom: CreateFile error (00000005)\n");
    // The device was not touched.
    EXPECT_EQ(adapter_count("COM3", "resets"), resets);
    SetEvent(release);
    // Once the child has exited its handle on COM3 is closed, so the last probe cannot meet a port
    // still in use.
    EXPECT_EQ(mv::testing::wait_child(holder), 0);
    CloseHandle(held);
    CloseHandle(release);
    // Given back, the port is probed again.
    EXPECT_EQ(CheckCom(3), 1);
}

TEST_F(ComProbeTest, ThePcCardAndTheUsbDeviceAreNotProbedOnAPort) {
    // An adapter that would answer is plugged in on purpose: its unchanged reset count at the end
    // shows that none of these calls touched it.
    ASSERT_TRUE(host({"serialsim", "plug", "COM3"}));
    ASSERT_TRUE(host({"driver", "load", "Serial"}));
    const long resets = adapter_count("COM3", "resets");
    struct Case {
        const char* name;
        std::int32_t port;
        int usb_answer;  // -1: no USB probe set
        int found;
    } cases[] = {
        {"the PC card", kComPortPcCard, 1, 0},
        {"the USB device without a USB probe", kComPortUsb, -1, 0},
        {"the USB device that answers", kComPortUsb, 1, 1},
        {"the USB device that does not", kComPortUsb, 0, 0},
    };
    for (const Case& c : cases) {
        // The probe below holds a reference to this pass's counter, so it must be replaced before
        // port 96 is asked again; the next pass or the destructor does that.
        int asked = 0;
        if (c.usb_answer < 0)
            SetUsbProbe({});
        else
            SetUsbProbe([&asked, &c] {
                ++asked;
                return c.usb_answer;
            });
        EXPECT_EQ(CheckCom(c.port), c.found) << c.name;
        // The probe runs exactly once for port 96 when one is set. The PC card row sets one that
        // would answer 1, and it must stay unasked.
        EXPECT_EQ(asked, c.port == kComPortUsb && c.usb_answer >= 0 ? 1 : 0) << c.name;
    }
    EXPECT_EQ(lines(), "");
    EXPECT_EQ(adapter_count("COM3", "resets"), resets);
}

// Around the hardware set-up the adapter's port goes to the serial driver,
// where the probe reaches it, and back to the kernel driver afterwards; a
// user who is no administrator moves nothing.
TEST_F(ComProbeTest, ThePortDriversHandTheAdaptersPortAroundTheSetUp) {
    ASSERT_TRUE(platform::register_system_services());
    RegisterKernelDriver();
    // The same number as the plugged port, so the kernel driver and the serial driver compete for
    // COM3.
    ASSERT_TRUE(WriteDriverComPort(3));
    ASSERT_TRUE(host({"serialsim", "plug", "COM3"}));
    // Whether this device opens tells which side has the port: it opens while the kernel driver
    // runs and fails after StopPortDrivers.
    auto kernel_device_opens = [] {
        const HANDLE h = CreateFile("\\\\.\\LmDevice0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, 0);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    };

    lines();  // the registry routine's lines of the new keys
    ASSERT_EQ(StartPortDrivers(), 1);
    EXPECT_TRUE(kernel_device_opens());
    EXPECT_EQ(CheckCom(3), 0);
    // The kernel driver has COM3 now, so the probe is refused at the open, as with a port held by
    // another process.
    EXPECT_EQ(lines(), "Hide!CheckCom: CreateFile error (00000005)\n");

    ASSERT_EQ(StopPortDrivers(), 1);
    EXPECT_FALSE(kernel_device_opens());
    EXPECT_EQ(CheckCom(3), 1);

    ASSERT_EQ(StartPortDrivers(), 1);
    EXPECT_TRUE(kernel_device_opens());

    platform::set_session_administrator(false);
    // Without administrator rights the service manager does not open with full access, so the call
    // returns 0 before it reaches either service, and the kernel device still opens.
    EXPECT_EQ(StopPortDrivers(), 0);
    EXPECT_TRUE(kernel_device_opens());
    platform::set_session_administrator(true);
    // Moves the port to the serial side first, so that a refused StartPortDrivers shows as a
    // kernel device that stays closed.
    ASSERT_EQ(StopPortDrivers(), 1);
    platform::set_session_administrator(false);
    EXPECT_EQ(StartPortDrivers(), 0);
    EXPECT_FALSE(kernel_device_opens());
    // The fixture's destructor does not restore this setting, so the test does it itself.
    platform::set_session_administrator(true);
}

}  // namespace
}  // namespace mv::hidden
