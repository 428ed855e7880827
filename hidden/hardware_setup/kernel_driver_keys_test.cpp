// The kernel driver's service keys and its "ComPort", in the session's
// registry.
#include "hidden/hardware_setup/kernel_driver_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace mv::hidden {
namespace {

// "ComPort" as its REG_SZ text, "<missing>" or "<type N>".
std::string com_port_value() {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDriverParametersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char text[32] = {};
    // The size comes back with the NUL counted, and the returned string keeps it. "COM3" therefore
    // gives five characters, which lets the test check the stored bytes exactly.
    DWORD size = sizeof text, type = 0;
    const LONG rc =
        RegQueryValueEx(key, "ComPort", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "<missing>";
    if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
    // Written with its terminating NUL.
    return std::string(text, size);
}

// Stores bytes just as given, past WriteDriverComPort, to produce values which that function does
// not write. It returns void because a fatal googletest assertion needs that; a failed one leaves
// this helper only, not the calling test.
void set_raw(DWORD type, const void* data, DWORD size) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kDriverParametersKey, &key), ERROR_SUCCESS);
    RegSetValueEx(key, "ComPort", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// Writes each port, then checks both the raw registry text and what the reader makes of it, so
// that an error shared by writer and reader would still show in the raw text.
TEST(DriverComPort, EveryPortReadsBackAsItWasWrittenAndNotConfiguredDeletesTheValue) {
    mv::testing::ScopedTestRoot root;
    EXPECT_EQ(ReadDriverComPort(99), 99u);  // no key yet
    // 99 comes last on purpose: the value written for 98 is still there, so this step tests a real
    // deletion. The reader then returns its default, also 99, and the same comparison holds.
    for (DWORD port = 0; port <= 99; ++port) {
        ASSERT_TRUE(WriteDriverComPort(port)) << port;
        if (port == 99) {
            EXPECT_EQ(com_port_value(), "<missing>");
        } else {
            // The NUL is added as a string of one character, because a literal "\0" would end at
            // once and add nothing.
            EXPECT_EQ(com_port_value(), "COM" + std::to_string(port) + std::string(1, '\0'))
                << port;
        }
        EXPECT_EQ(ReadDriverComPort(99), port) << port;
    }
    // Deleting what is not there is no failure.
    EXPECT_TRUE(WriteDriverComPort(99));
    // A default other than 99 shows that the reader hands back the caller's number and not a fixed
    // one.
    EXPECT_EQ(ReadDriverComPort(42), 42u);
}

// Feeds the reader stored values that it has to refuse, next to the limits it must still accept.
TEST(DriverComPort, ATextThatNamesNoPortLeavesTheDefault) {
    mv::testing::ScopedTestRoot root;
    const struct {
        const char* text;
        DWORD expected;
    } cases[] = {
        {"COM6", 6},   {"COM12", 12},          {"COM0", 0},
        {"COM", 99},   {"COMX", 99},           {"COM3a", 99},
        {"LPT1", 99},  {"com3", 99},           {"", 99},
        {"COM 3", 99}, {"COM99999999999", 99}, {"COM4294967295", 4294967295u},
    };
    // Each case overwrites the value of the one before. "COM99999999999" takes 15 bytes with its
    // NUL and just fits the reader's buffer, so it is refused for its number, not its length.
    // 4294967295 is the largest 32-bit number and is still accepted. "com3" shows that the prefix
    // must be in capitals.
    for (const auto& c : cases) {
        set_raw(REG_SZ, c.text, static_cast<DWORD>(std::strlen(c.text) + 1));
        EXPECT_EQ(ReadDriverComPort(99), c.expected) << c.text;
    }
    // Without its terminating NUL the text is still read as far as it goes.
    set_raw(REG_SZ, "COM7", 4);
    // The size of 4 left the NUL out, so the reader has to end the text itself after the "7".
    EXPECT_EQ(ReadDriverComPort(99), 7u);
    // A value of another type.
    const DWORD number = 3;
    set_raw(REG_DWORD, &number, sizeof number);
    // The stored number 3 must not be taken for port 3: only REG_SZ is read.
    EXPECT_EQ(ReadDriverComPort(99), 99u);
    // Longer than any port name.
    const std::string longer = "COM" + std::string(40, '1');
    set_raw(REG_SZ, longer.c_str(), static_cast<DWORD>(longer.size() + 1));
    // 43 characters and the NUL are more than the reader's buffer takes, so its query fails before
    // any digit is looked at.
    EXPECT_EQ(ReadDriverComPort(99), 99u);
}

// Lists the expected values apart from the table in the code, so a change to that table has to be
// repeated here on purpose.
TEST(KernelDriverKeys, TheServiceItsParametersDevicesAndEventLogSource) {
    mv::testing::ScopedTestRoot root;
    RegisterKernelDriver();
    const std::string service = kDriverServiceKey;
    const std::string log_source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\LmNtDrv";
    const struct {
        std::string key;
        const char* name;
        DWORD number;
        const char* text;
    } values[] = {
        {service, "Type", 1, nullptr},
        {service, "Start", 1, nullptr},
        {service, "ErrorControl", 1, nullptr},
        {service, "Group", 0, "Extended Base"},
        {kDriverParametersKey, "TraceDevice", 0, nullptr},
        {kDriverParametersKey, "TraceOutputLevel", 5, nullptr},
        {kDriverParametersKey, "TraceBreakLevel", 5, nullptr},
        {kDriverParametersKey, "BreakOnEntry", 0, nullptr},
        {log_source, "TypesSupported", 7, nullptr},
        {log_source, "EventMessageFile", 0,
         "%SystemRoot%\\System32\\Drivers\\LmNtDrv.sys;%SystemRoot%\\System32\\IoLogMsg.dll"},
    };
    // The first round checks the registration made above; the call at the end of the loop body
    // writes it all again, and the second round checks that result.
    for (int round = 0; round < 2; ++round) {  // writing them again changes nothing
        for (const auto& v : values) {
            HKEY key = 0;
            ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, v.key.c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS)
                << v.key;
            BYTE data[256] = {};
            DWORD size = sizeof data, type = 0;
            ASSERT_EQ(RegQueryValueEx(key, v.name, nullptr, &type, data, &size), ERROR_SUCCESS)
                << v.name;
            RegCloseKey(key);
            // A null text marks a row that expects a REG_DWORD; the other rows expect a string.
            if (v.text) {
                EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << v.name;
                // Checked before the text is compared as a C string, since that comparison relies
                // on the stored NUL.
                EXPECT_EQ(size, std::strlen(v.text) + 1) << v.name;
                EXPECT_STREQ(reinterpret_cast<const char*>(data), v.text);
            } else {
                EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << v.name;
                DWORD n = 0;
                // Copied out, because the byte buffer need not be aligned for a DWORD.
                std::memcpy(&n, data, sizeof n);
                EXPECT_EQ(n, v.number) << v.name;
            }
        }
        // These keys carry no values, so being able to open them is all there is to check.
        for (const char* sub : {"\\Devices", "\\Devices\\LmDevice", "\\Devices\\LmDevice\\0"}) {
            HKEY key = 0;
            EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (service + sub).c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS)
                << sub;
            RegCloseKey(key);
        }
        // No image path: the service's file is the driver of its own name.
        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, service.c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        // With null for type, data and size the query asks only whether the value exists.
        EXPECT_NE(RegQueryValueEx(key, "ImagePath", nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        RegisterKernelDriver();
    }
}

}  // namespace
}  // namespace mv::hidden
