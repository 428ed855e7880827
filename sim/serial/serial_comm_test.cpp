// The communication functions of the serial service's ports: settings kept
// per port and applied to the UART, the modem-control lines and the break,
// the break event with an overlapped wait, and the purge of pending reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/comm.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace mv::sim::serial {
namespace {

// Share mode 0 asks for exclusive use, as Windows requires for a serial port. Pass
// FILE_FLAG_OVERLAPPED when the test needs a wait or a read that stays pending.
HANDLE open_port(const char* name, DWORD flags = 0) {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, 0);
}

// True only when the write succeeded and took all `count` bytes, so a partial write fails the
// caller's assertion too.
bool send(HANDLE port, const void* bytes, DWORD count) {
    DWORD written = 0;
    return WriteFile(port, bytes, count, &written, nullptr) && written == count;
}

// Returns what one read delivered, cut to the length actually read. A failed read gives
// "<failed>", which keeps it apart from a read that succeeded with no bytes.
std::string receive(HANDLE port, DWORD count) {
    std::string text(count, '\0');
    DWORD read = 0;
    if (!ReadFile(port, text.data(), count, &read, nullptr)) return "<failed>";
    text.resize(read);
    return text;
}

// Compares every byte, reserved fields included, so a setting the service drops or alters shows up
// even if no test names it.
bool same(const DCB& a, const DCB& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each test starts with a modem on COM4, an adapter plugged into COM3 and the Serial driver
// loaded. The ports are set up before the driver so that they are there when it starts.
class SerialCommTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        ASSERT_TRUE(ok({"serialsim", "port", "COM4", "modem"}));
        ASSERT_TRUE(ok({"serialsim", "plug", "COM3"}));
        ASSERT_TRUE(ok({"driver", "load", "Serial"}));
    }
    // Stopped in the destructor body, which runs before the members are destroyed, so the host is
    // gone before root_ is taken down.
    ~SerialCommTest() override { khost::host_control({"host", "stop"}, false); }
    // Reports the host's text on an error and also returns the result, so that ASSERT_TRUE around
    // it can end the test at once.
    bool ok(const std::vector<std::string>& args) {
        const auto r = khost::host_control(args);
        EXPECT_EQ(r.error, 0u) << r.text;
        return r.error == 0;
    }
    // Cuts one value out of the adapter's state text. In "answers=1 x=0" the key "answers=" is
    // found at 0 and the next blank at 9, so 9 - 0 - 8 = 1 character is taken, "1". Without a
    // following blank or newline, substr stops at the end of the text. An unknown name gives an
    // empty string.
    std::string adapter_counter(const char* name) {
        const std::string state = khost::host_control({"serialsim", "-p", "COM3", "state"}).text;
        const std::string key = std::string(name) + "=";
        const auto at = state.find(key);
        if (at == std::string::npos) return "";
        return state.substr(at + key.size(), state.find_first_of(" \n", at) - at - key.size());
    }

    mv::testing::ScopedTestRoot root_;
};

// Follows one DCB through refusal, acceptance, close and reopen. The modem's log of understood
// lines serves as the witness that the UART really runs at the accepted settings.
TEST_F(SerialCommTest, SettingsAreKeptPerPortAndTheUartFollowsThem) {
    const HANDLE port = open_port("COM4");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB before{};
    ASSERT_TRUE(GetCommState(port, &before));
    EXPECT_EQ(before.DCBlength, sizeof(DCB));
    EXPECT_EQ(before.BaudRate, CBR_115200);
    EXPECT_EQ(before.ByteSize, 8);
    EXPECT_EQ(before.Parity, NOPARITY);
    EXPECT_EQ(before.StopBits, ONESTOPBIT);
    EXPECT_EQ(before.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(before.fRtsControl, RTS_CONTROL_ENABLE);

    // What the port cannot take is refused and changes nothing.
    struct Bad {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(DCB&);
    } bad[] = {
        {"rate 0", [](DCB& d) { d.BaudRate = 0; }},
        {"rate above the UART's", [](DCB& d) { d.BaudRate = 230400; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"parity 5", [](DCB& d) { d.Parity = 5; }},
        {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
        {"XON is XOFF", [](DCB& d) { d.XoffChar = d.XonChar; }},
    };
    for (const Bad& b : bad) {
        // Starts from the good settings each time, so exactly one change is responsible for the
        // refusal.
        DCB d = before;
        b.change(d);
        EXPECT_FALSE(SetCommState(port, &d)) << b.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << b.name;
        DCB now{};
        ASSERT_TRUE(GetCommState(port, &now));
        EXPECT_TRUE(same(now, before)) << b.name;
    }

    // 9600 bit/s: the modem (at 115200) hears nothing it understands.
    DCB slow = before;
    slow.BaudRate = CBR_9600;
    slow.ByteSize = 7;
    slow.Parity = EVENPARITY;
    slow.StopBits = TWOSTOPBITS;
    // Has no effect on the bit rate or the character format. It is changed so that the comparison
    // after reopening also covers a field outside the line format.
    slow.XonLim = 77;
    ASSERT_TRUE(SetCommState(port, &slow));
    ASSERT_TRUE(send(port, "AT\r", 3));
    CloseHandle(port);
    // An empty log shows that the bytes sent at 9600 7E2 did not reach the modem as an AT line.
    EXPECT_EQ(khost::host_control({"serialsim", "modem", "COM4"}).text, "");

    // The next open has them still; another port has its own.
    const HANDLE again = open_port("\\\\.\\COM4");
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    DCB kept{};
    ASSERT_TRUE(GetCommState(again, &kept));
    EXPECT_TRUE(same(kept, slow));
    const HANDLE other = open_port("COM3");
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DCB other_state{};
    ASSERT_TRUE(GetCommState(other, &other_state));
    EXPECT_EQ(other_state.BaudRate, CBR_115200);
    CloseHandle(other);

    // Back at 115200 8N1 the modem answers (after the end of the garbled
    // line).
    ASSERT_TRUE(SetCommState(again, &before));
    ASSERT_TRUE(send(again, "\rAT\r", 4));
    EXPECT_EQ(receive(again, 6), "\r\nOK\r\n");
    CloseHandle(again);
    // One entry only: neither the garbled bytes nor the carriage return that ended them was logged
    // as a command.
    EXPECT_EQ(khost::host_control({"serialsim", "modem", "COM4"}).text, "AT\n");
}

// Goes through three waits on one OVERLAPPED: one without a mask, one ended by setting the mask,
// and one ended by a real BREAK. It then plays the PC's side of the handshake.
TEST_F(SerialCommTest, TheAdaptersBreakEndsAnOverlappedWaitAndTheHandshakeGetsItsEvent) {
    const HANDLE port = open_port("\\\\.\\COM3", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD mask = 0;
    // No wait without a mask.
    OVERLAPPED o{};
    // An auto-reset event: a wait that sees the signal also clears it, so the event can serve the
    // following waits without ResetEvent.
    o.hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DWORD bytes = 0;
    // The refusal may come at once or as the result of a pending operation. Both paths leave
    // ERROR_INVALID_PARAMETER as the last error, which is checked once after the branch.
    if (!WaitCommEvent(port, &mask, &o)) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        EXPECT_FALSE(GetOverlappedResult(port, &o, &bytes, TRUE));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(SetCommMask(port, EV_BREAK));
    DWORD got_mask = 0;
    ASSERT_TRUE(GetCommMask(port, &got_mask));
    EXPECT_EQ(got_mask, static_cast<DWORD>(EV_BREAK));

    // Setting the mask again ends a pending wait with no event.
    EXPECT_FALSE(WaitCommEvent(port, &mask, &o));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(SetCommMask(port, EV_BREAK));
    ASSERT_TRUE(GetOverlappedResult(port, &o, &bytes, TRUE));
    // The mask is delivered through the pointer given to WaitCommEvent, so it may be read only
    // after the operation has completed.
    EXPECT_EQ(mask, 0u);

    // The device announces an event (on hook, 98) by a BREAK.
    mask = 0;
    EXPECT_FALSE(WaitCommEvent(port, &mask, &o));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // Raised only once the wait is known to be pending, so the BREAK must complete that wait
    // rather than be found by a later one.
    ASSERT_TRUE(ok({"serialsim", "-p", "COM3", "event", "98"}));
    ASSERT_EQ(WaitForSingleObject(o.hEvent, 10000), WAIT_OBJECT_0);
    // The event was already signalled, so the result is fetched without waiting again.
    ASSERT_TRUE(GetOverlappedResult(port, &o, &bytes, FALSE));
    EXPECT_EQ(mask, static_cast<DWORD>(EV_BREAK));

    // The answer: a BREAK of 50 ms, the buffers cleared, 0xFF 0x06.
    ASSERT_TRUE(SetCommBreak(port));
    Sleep(50);
    ASSERT_TRUE(ClearCommBreak(port));
    // Has to come before the answer is written, since PURGE_TXCLEAR would discard unsent bytes of
    // it. PURGE_RXCLEAR drops whatever arrived earlier, so the next two bytes read belong to the
    // reply.
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    const unsigned char ask[] = {0xFF, 0x06};
    ASSERT_TRUE(send(port, ask, 2));
    // 0x62 is 98, the event raised above, after the lead byte 0x10.
    EXPECT_EQ(receive(port, 2), std::string("\x10\x62", 2));
    EXPECT_EQ(adapter_counter("answers"), "1");
    CloseHandle(o.hEvent);
    CloseHandle(port);
}

// Nothing is sent to the modem here, so the read has no data to finish with and stays pending
// until the purge ends it.
TEST_F(SerialCommTest, PurgeEndsAPendingReadAndRefusesUnknownFlags) {
    const HANDLE port = open_port("COM4", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    char buffer[8];
    OVERLAPPED o{};
    o.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, nullptr, &o));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // The defined purge flags are 1, 2, 4 and 8, so 0x10 lies outside them.
    EXPECT_FALSE(PurgeComm(port, 0x10));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR));
    // Preset to a nonzero value so that the later 0 proves the count was written.
    DWORD got = 1;
    EXPECT_FALSE(GetOverlappedResult(port, &o, &got, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(got, 0u);
    // Unknown modem-control functions are refused.
    EXPECT_FALSE(EscapeCommFunction(port, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(o.hEvent);
    CloseHandle(port);
}

// The system's list of serial ports: the service's while it runs, and the PC
// card where the system lists it as a port (2000 and XP).
TEST_F(SerialCommTest, ThePortListNamesEachPortWhileTheServiceRuns) {
    // Rebuilds the list as a program would: the Enum key gives a count and numbered device
    // instances, and each instance's own key gives the names. "none" means the key itself is
    // absent, unlike an empty text for a count of 0.
    auto listed = [] {
        std::string text;
        const std::string list = "SYSTEM\\CurrentControlSet\\Services\\Serial\\Enum";
        HKEY key = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::string("none");
        DWORD count = 0, size = sizeof count;
        RegQueryValueEx(key, "Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
        for (DWORD i = 0; i < count; ++i) {
            // Zero-filled, so a value that cannot be read appears as an empty name. `size` is set
            // anew before each query because RegQueryValueEx overwrites it with the length it
            // returned.
            char instance[512] = {};
            size = sizeof instance;
            RegQueryValueEx(key, std::to_string(i).c_str(), nullptr, nullptr,
                            reinterpret_cast<BYTE*>(instance), &size);
            const std::string path = std::string("SYSTEM\\CurrentControlSet\\Enum\\") + instance;
            char friendly[256] = {}, port[32] = {};
            HKEY device = 0, parameters = 0;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &device) == 0) {
                size = sizeof friendly;
                RegQueryValueEx(device, "FriendlyName", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(friendly), &size);
                RegCloseKey(device);
            }
            // The port name lies one key deeper than the friendly name, under "Device Parameters".
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (path + "\\Device Parameters").c_str(), 0,
                             KEY_READ, &parameters) == 0) {
                size = sizeof port;
                RegQueryValueEx(parameters, "PortName", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(port), &size);
                RegCloseKey(parameters);
            }
            text += std::string(port) + ": " + friendly + "\n";
        }
        RegCloseKey(key);
        return text;
    };
    EXPECT_EQ(listed(),
              "COM1: Communications Port (COM1)\nCOM3: Communications Port (COM3)\n"
              "COM4: Communications Port (COM4)\n");
    ASSERT_TRUE(ok({"driver", "unload", "Serial"}));
    EXPECT_EQ(listed(), "none");
    // The PC card in its slot on XP is listed by its own name.
    ASSERT_TRUE(ok({"pccard", "insert", "COM2"}));
    // With the driver still unloaded the key exists again, holding the card alone.
    EXPECT_EQ(listed(), "COM2: MERVANTO PCMCIA Card (COM2)\n");
    ASSERT_TRUE(ok({"driver", "load", "Serial"}));
    // The list is not sorted by number: the card's COM2 follows the service's own ports.
    EXPECT_EQ(listed(),
              "COM1: Communications Port (COM1)\nCOM3: Communications Port (COM3)\n"
              "COM4: Communications Port (COM4)\nCOM2: MERVANTO PCMCIA Card (COM2)\n");
    ASSERT_TRUE(ok({"pccard", "pull", "COM2"}));
    // The removal may take a while to reach the registry, so the list is polled instead of read
    // once.
    ASSERT_TRUE(mv::testing::wait_until([&] {
        return listed() ==
               "COM1: Communications Port (COM1)\nCOM3: Communications Port (COM3)\n"
               "COM4: Communications Port (COM4)\n";
    }));
}

}  // namespace
}  // namespace mv::sim::serial
