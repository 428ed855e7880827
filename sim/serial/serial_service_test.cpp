// The system's serial service in the session's kernel host, on the
// simulated machine's COM ports: a program opens a port and talks to the
// modem on its line.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace mv::sim::serial {
namespace {

constexpr const char* kOk = "\r\nOK\r\n";

HANDLE open_port(const char* name, DWORD flags = 0) {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, 0);
}

bool send(HANDLE port, const std::string& text) {
    DWORD written = 0;
    return WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

std::string receive(HANDLE port, DWORD count) {
    std::string text(count, '\0');
    DWORD read = 0;
    if (!ReadFile(port, text.data(), count, &read, nullptr)) return "<failed>";
    text.resize(read);
    return text;
}

class SerialServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        ASSERT_TRUE(ok({"serialsim", "port", "COM12", "modem"}));
        ASSERT_TRUE(ok({"serialsim", "port", "COM4", "modem"}));
    }
    ~SerialServiceTest() override { khost::host_control({"host", "stop"}, false); }
    bool ok(const std::vector<std::string>& args) {
        const auto r = khost::host_control(args);
        EXPECT_EQ(r.error, 0u) << r.text;
        return r.error == 0;
    }
    bool load_serial() { return ok({"driver", "load", "Serial"}); }

    mv::testing::ScopedTestRoot root_;
};

TEST_F(SerialServiceTest, AProgramTalksToTheModemOnCom12) {
    ASSERT_TRUE(load_serial());
    const HANDLE port = open_port("\\\\.\\COM12");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(send(port, "AT\r"));
    EXPECT_EQ(receive(port, 6), kOk);
    // A line that is no command gets nothing; the next command its answer.
    ASSERT_TRUE(send(port, "hello\r"));
    ASSERT_TRUE(send(port, "atz\r"));
    EXPECT_EQ(receive(port, 6), kOk);
    CloseHandle(port);
    EXPECT_EQ(khost::host_control({"serialsim", "modem", "COM12"}).text, "AT\natz\n");
}

TEST_F(SerialServiceTest, OpensByNameOneAtATimeAndNotWhereAnotherDriverHoldsTheUart) {
    // The adapter's port, held by LmNtDrv.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE,
                           "System\\CurrentControlSet\\Services\\LmNtDrv\\Parameters", &key),
              0);
    RegSetValueEx(key, "ComPort", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM2"), 5);
    RegCloseKey(key);
    // The device's key, as the hidden application registers the driver.
    ASSERT_EQ(
        RegCreateKey(HKEY_LOCAL_MACHINE,
                     "System\\CurrentControlSet\\Services\\LmNtDrv\\Devices\\LmDevice\\0", &key),
        0);
    RegCloseKey(key);
    ASSERT_TRUE(ok({"serialsim", "plug", "COM2"}));
    ASSERT_TRUE(ok({"driver", "load", "LmNtDrv"}));
    ASSERT_TRUE(load_serial());

    struct Case {
        const char* name;
        DWORD error;  // 0: it opens
    } cases[] = {
        {"COM4", 0},
        {"com4:", 0},
        {"\\\\.\\COM4", 0},
        {"COM12", ERROR_FILE_NOT_FOUND},  // no short name above COM9: a file name
        {"\\\\.\\COM2", ERROR_ACCESS_DENIED},
        {"\\\\.\\COM3", ERROR_FILE_NOT_FOUND},  // no UART there
    };
    for (const auto& c : cases) {
        const HANDLE port = open_port(c.name);
        EXPECT_EQ(port == INVALID_HANDLE_VALUE ? GetLastError() : 0u, c.error) << c.name;
        if (port == INVALID_HANDLE_VALUE) continue;
        const HANDLE second = open_port("\\\\.\\COM4");
        EXPECT_EQ(second, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.name;
        EXPECT_TRUE(send(port, "AT\r"));
        EXPECT_EQ(receive(port, 6), kOk) << c.name;
        CloseHandle(port);
    }
}

TEST_F(SerialServiceTest, ACancelledReadGivesItsBytesToTheNextRead) {
    ASSERT_TRUE(load_serial());
    const HANDLE port = open_port("\\\\.\\COM4", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(send(port, "AT\r"));
    // More than the answer: the read waits with the bytes it has.
    char buffer[16] = {};
    OVERLAPPED o{};
    o.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, nullptr, &o));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(mv::testing::wait_until([] {
        return khost::host_control({"serialsim", "modem", "COM4"}).text == "AT\n";
    }));
    EXPECT_EQ(WaitForSingleObject(o.hEvent, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(CancelIo(port));
    DWORD got = 1;
    EXPECT_FALSE(GetOverlappedResult(port, &o, &got, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(got, 0u);
    // Whatever of the answer the read held, and whatever came after, the
    // next read gets whole and in order.
    EXPECT_EQ(receive(port, 6), kOk);
    CloseHandle(o.hEvent);
    CloseHandle(port);
    // Closed, the port opens again.
    const HANDLE again = open_port("COM4");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

}  // namespace
}  // namespace mv::sim::serial
