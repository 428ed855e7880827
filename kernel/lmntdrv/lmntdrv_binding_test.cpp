// The NT4 driver's start as the service manager runs it in the session's
// kernel host: its settings, the controller it finds (the PC card's search
// included), what it logs and traces, and the serial port driver beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kernel/lmntdrv/driver_parameters.h"
#include "kernel/testing/hosted_session.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/driverkit/error_log.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "platform/sysinfo/os_version.h"

using mv::kernel::testing::HostedSession;
using mv::kernel::testing::Program;

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string event_log() {
    return text_of(mv::dk::event_log_path());
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Starts or stops a service as the hidden application does; the Win32
// error, 0 for success.
DWORD control(const char* name, bool start) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return GetLastError();
    SC_HANDLE service = OpenService(manager, name, SERVICE_ALL_ACCESS);
    DWORD error = service ? 0 : GetLastError();
    if (service) {
        SERVICE_STATUS status{};
        BOOL ok = start ? StartService(service, 0, nullptr)
                        : ControlService(service, SERVICE_CONTROL_STOP, &status);
        error = ok ? 0 : GetLastError();
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return error;
}

// A value of the adapter's state line ("power_ups=3").
long adapter_count(HostedSession& s, const std::string& com, const std::string& name) {
    const std::string state = s.host({"serialsim", "-p", com, "state"}).text;
    const std::size_t at = state.find(" " + name + "=");
    if (at == std::string::npos) return -1;
    return std::strtol(state.c_str() + at + name.size() + 2, nullptr, 10);
}

// The registers of a COM port's UART as the machine shows them
// ("lcr=03 mcr=0B divisor=1").
std::string machine_line(HostedSession& s, const std::string& com) {
    std::stringstream text(s.host({"machine", "show"}).text);
    for (std::string line; std::getline(text, line);) {
        const std::size_t from = line.find("lcr="), to = line.find(" rx=");
        if (line.rfind(com + " ", 0) == 0 && from != std::string::npos && to > from)
            return line.substr(from, to - from);
    }
    return "none";
}

TEST(LmNtDrvParameters, ThePortNameIsComAndAWholeNumber) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {{"COM7", "COM7"}, {"com07", "COM7"},  {"COM12", "COM12"},
                 {"COM0", "COM0"}, {"COMX", "COMX"},   {"COM", "COM"},
                 {"LPT1", "LPT1"}, {"COM1 ", "COM1 "}, {"Com123", "COM123"}};
    for (const Case& c : cases)
        EXPECT_EQ(mv::kernel::canonical_port_name(c.text), c.name) << c.text;
}

TEST(LmNtDrvBinding, WhatItsKeysSayDecidesItsStart) {
    struct Case {
        const char* name;
        const char* port;    // "ComPort", "" for none, nullptr: no Parameters key
        bool device_key;     // "Devices\LmDevice\0" is there
        DWORD error;         // StartService's
        const char* logged;  // in the event log
    };
    const std::string service = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\LmNtDrv";
    const Case cases[] = {
        {"no ComPort: COM1", "", true, 0, nullptr},
        {"a port the machine lacks", "COM7", true, ERROR_DEVICE_NOT_CONNECTED,
         "LmNtDrv 0xC0070003 Error LMNTDRV: Device failed to locate port COM7."},
        {"COM10 and above are ports too", "COM12", true, ERROR_DEVICE_NOT_CONNECTED,
         "LMNTDRV: Device failed to locate port COM12."},
        {"no Parameters key: the defaults", nullptr, true, 0,
         "LMNTDRV: Driver not configured properly: Can't open registry path "},
        {"no device key", "COM1", false, ERROR_GEN_FAILURE,
         "LMNTDRV: Device load failed: Can't open registry path "},
    };
    for (const Case& c : cases) {
        HostedSession s;
        if (!c.port)
            RegDeleteTree(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Parameters");
        else if (*c.port)
            s.set_parameter("LmNtDrv", "ComPort", c.port);
        if (!c.device_key)
            RegDeleteTree(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Devices");
        EXPECT_EQ(control("LmNtDrv", true), c.error) << c.name;
        if (c.logged) {
            EXPECT_TRUE(has(event_log(), c.logged)) << c.name << "\n" << event_log();
        }
        if (!c.port) {
            EXPECT_TRUE(has(event_log(), service + "\\Parameters. Using default parameters."));
            EXPECT_TRUE(has(event_log(), "data 5C 52 65 67 69 73 74 72 79"))
                << event_log();  // "\Registry"
        }
        if (c.error == 0) {
            HANDLE h = CreateFile("\\\\.\\LmDevice0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, 0);
            EXPECT_NE(h, INVALID_HANDLE_VALUE) << c.name;
            CloseHandle(h);
        } else {
            // A failed start leaves no device and nothing claimed.
            EXPECT_EQ(s.host({"driver", "list"}).text, "") << c.name;
        }
    }
}

TEST(LmNtDrvBinding, TheSerialDriverHoldsEveryPortLmNtDrvDoesNot) {
    HostedSession s;
    s.set_parameter("LmNtDrv", "ComPort", "COM2");
    ASSERT_TRUE(s.ok({"serialsim", "plug", "COM2"}));
    ASSERT_TRUE(mv::platform::register_system_services());
    ASSERT_EQ(control("Serial", true), 0u);
    // The serial driver took COM1 and COM2: LmNtDrv cannot have its port.
    EXPECT_EQ(control("LmNtDrv", true), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(has(event_log(),
                    "LmNtDrv 0xC0070001 Error LMNTDRV: Device load failed: "
                    "Resource submission failed."))
        << event_log();

    // The hidden application's order: stop the serial driver, start
    // LmNtDrv, start the serial driver again for the other ports.
    ASSERT_EQ(control("Serial", false), 0u);
    ASSERT_EQ(control("LmNtDrv", true), 0u);
    ASSERT_EQ(control("Serial", true), 0u);
    auto open_error = [](const char* name) {
        HANDLE h = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    };
    // COM1 is the serial driver's; COM2 is LmNtDrv's, a port in use.
    EXPECT_EQ(open_error("\\\\.\\COM1"), 0u);
    EXPECT_EQ(open_error("\\\\.\\COM2"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Program client({"lmdevice", "--seconds", "0.3"});
    EXPECT_EQ(client.until("open"), "open ok");
    client.wait();

    // LmNtDrv stops; the serial driver takes COM2 at its next start.
    ASSERT_EQ(control("Serial", false), 0u);
    ASSERT_EQ(control("LmNtDrv", false), 0u);
    ASSERT_EQ(control("Serial", true), 0u);
    EXPECT_EQ(open_error("\\\\.\\COM2"), 0u);
    EXPECT_EQ(control("LmNtDrv", true), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST(LmNtDrvBinding, Com0FindsThePcCardBehindTheSecondControllerAndResetsItShort) {
    HostedSession s;
    ASSERT_TRUE(mv::platform::set_session_os(mv::platform::OsClass::NT4));
    s.set_parameter("LmNtDrv", "ComPort", "COM0");
    s.set_parameter("LmNtDrv", "TraceDevice", 1u);
    const std::string com1_before = machine_line(s, "COM1");
    ASSERT_TRUE(s.ok({"pccard", "insert", "COM2"}));
    ASSERT_EQ(control("LmNtDrv", true), 0u);
    const std::string trace = text_of(mv::platform::session_path("log/debug.log"));
    EXPECT_TRUE(has(trace, "LMNTDRV: Tracing enabled")) << trace;
    EXPECT_TRUE(has(trace, "LmDevice0: OnConfigure, id=COM1")) << trace;
    EXPECT_TRUE(has(trace, "LmDevice0: Found PortBase=2f8 Length=8 and IRQ=3 Level=3")) << trace;
    // The first controller was probed and given back as it was.
    EXPECT_EQ(machine_line(s, "COM1"), com1_before);
    EXPECT_EQ(adapter_count(s, "COM2", "identifications"), 1);

    {
        Program first({"lmdevice", "--seconds", "0.2"});
        EXPECT_EQ(first.until("open"), "open ok");
        first.wait();
    }
    const long power_ups = adapter_count(s, "COM2", "power_ups");
    Program client({"lmdevice", "--seconds", "30", "--reset", "--until", "118"});
    ASSERT_EQ(client.until("open"), "open ok");
    ASSERT_EQ(client.until("reset"), "reset ok");
    ASSERT_EQ(client.until("ready"), "ready");
    ASSERT_TRUE(s.ok({"serialsim", "-p", "COM2", "ring", "200,300", "1"}));
    EXPECT_EQ(client.until("event 118"), "event 118 0");
    client.wait();
    // The short reset pulses RTS only (in the open and in LUMO_RESET): DTR
    // came on once, at the open's power-up.
    EXPECT_EQ(adapter_count(s, "COM2", "power_ups"), power_ups + 1);

    ASSERT_EQ(control("LmNtDrv", false), 0u);
    EXPECT_TRUE(
        has(text_of(mv::platform::session_path("log/debug.log")), "LMNTDRV: Unload called"));
}

TEST(LmNtDrvBinding, TheDesktopModelTakesTheLongReset) {
    HostedSession s;
    s.set_parameter("LmNtDrv", "ComPort", "COM2");
    ASSERT_TRUE(s.ok({"serialsim", "plug", "COM2"}));
    ASSERT_EQ(control("LmNtDrv", true), 0u);
    const long power_ups = adapter_count(s, "COM2", "power_ups");
    Program client({"lmdevice", "--seconds", "0.5", "--reset"});
    ASSERT_EQ(client.until("reset"), "reset ok");
    client.wait();
    // The open's power-up and the DTR pulses of the long sequence, in the
    // open's reset and in LUMO_RESET.
    EXPECT_EQ(adapter_count(s, "COM2", "power_ups"), power_ups + 3);
}

TEST(LmNtDrvBinding, WithoutACardTheSearchEndsAndLeavesEveryUartAsItWas) {
    HostedSession s;
    ASSERT_TRUE(mv::platform::set_session_os(mv::platform::OsClass::NT4));
    s.set_parameter("LmNtDrv", "ComPort", "COM0");
    ASSERT_TRUE(s.ok({"serialsim", "plug", "COM2"}));
    const std::string com1 = machine_line(s, "COM1"), com2 = machine_line(s, "COM2");
    EXPECT_EQ(control("LmNtDrv", true), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(has(event_log(), "LMNTDRV: Device failed to locate port COM0.")) << event_log();
    EXPECT_EQ(machine_line(s, "COM1"), com1);
    EXPECT_EQ(machine_line(s, "COM2"), com2);
    // The desktop adapter saw its lines rise and fall again.
    EXPECT_TRUE(has(s.host({"serialsim", "-p", "COM2", "state"}).text, "state=off"));
}

}  // namespace
