// The kernel drivers as their clients meet them: loaded by name into the
// session's kernel host, on the simulated machine, used from other
// processes through "\\.\LmDevice0".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/g711.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/testing/hosted_session.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/driverkit/error_log.h"
#include "platform/paths/win_paths.h"
#include "sim/serial/wav_file.h"

using namespace mv::kernel;
using mv::kernel::testing::HostedSession;
using mv::kernel::testing::Program;

namespace {

using namespace std::chrono_literals;

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string host_file(const std::string& windows) {
    std::string path;
    EXPECT_TRUE(mv::platform::to_host_path(windows, &path));
    return path;
}

// A session with the adapter on COM2 and `driver` loaded for it.
struct Session : HostedSession {
    explicit Session(const std::string& driver = "LmNtDrv", const std::string& port = "COM2") {
        set_parameter(driver, "ComPort", port);
        EXPECT_TRUE(ok({"serialsim", "plug", "COM2"}));
        auto loaded = host({"driver", "load", driver});
        EXPECT_EQ(loaded.error, 0u) << loaded.text;
    }
};

// Writes a WAV of `seconds` of a two-tone pattern, and answers its bytes.
std::vector<std::uint8_t> make_wav(const std::string& path, double seconds) {
    std::vector<std::uint8_t> mulaw;
    for (int i = 0; i < static_cast<int>(seconds * 8000); ++i)
        mulaw.push_back(mv::g711::linear_to_mulaw(
            static_cast<int>(6000 * std::sin(i * 0.3) + 3000 * std::sin(i * 0.071))));
    std::string error;
    EXPECT_TRUE(mv::sim::serial::write_wav_mulaw(path, mulaw, &error)) << error;
    return mulaw;
}

bool contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST(KernelDrivers, EventsAndCommandsReachAProgramInAnotherProcess) {
    for (const char* driver : {"LmNtDrv", "LmWdmCore"}) {
        Session s(driver);
        Program client({"lmdevice", "--seconds", "60", "--until", "98", "--command", "1",
                        "--command", "149:3", "--command", "33"});
        ASSERT_EQ(client.until("open"), "open ok") << driver;
        ASSERT_EQ(client.until("ready"), "ready");
        ASSERT_TRUE(s.ok({"serialsim", "ring", "200,300", "1"}));
        EXPECT_EQ(client.until("event 118"), "event 118 0");
        ASSERT_TRUE(s.ok({"serialsim", "callerid", "5551234", "JOHN DOE"}));
        std::string cid = client.until("long 225");
        // The number's digits in the caller-ID message.
        EXPECT_NE(cid.find("35353531323334"), std::string::npos) << cid;
        ASSERT_TRUE(s.ok({"serialsim", "onhook"}));
        EXPECT_EQ(client.until("closed"), "closed");
        EXPECT_EQ(client.wait(), 0);
        std::vector<std::string> all = client.lines();
        auto has = [&](const std::string& l) {
            return std::find(all.begin(), all.end(), l) != all.end();
        };
        EXPECT_TRUE(has("event 192 0")) << driver;  // the model
        std::string caps = "long 226 8F89F00F05000000";
        EXPECT_TRUE(has(caps)) << driver;
        EXPECT_EQ(s.host({"serialsim", "commands"}).text, "1\n149 3\n33\n") << driver;
        EXPECT_TRUE(s.ok({"driver", "unload", driver}));
    }
}

TEST(KernelDrivers, AWavGoesBothWaysAndTheToolGivesBackWhatTheDeviceHeard) {
    Session s;
    std::vector<std::uint8_t> said = make_wav(host_file("C:\\say.wav"), 1.0);
    std::vector<std::uint8_t> played = make_wav(host_file("C:\\play.wav"), 1.0);
    ASSERT_TRUE(s.ok({"serialsim", "say", "wav", "C:\\say.wav"}));
    Program client({"lmdevice", "--seconds", "60", "--play", host_file("C:\\play.wav"), "--record",
                    host_file("C:\\recorded.wav"), "--record-bytes", "12000"});
    ASSERT_EQ(client.until("open"), "open ok");
    EXPECT_EQ(client.until("played"), "played 8000");
    EXPECT_EQ(client.until("closed"), "closed");
    EXPECT_EQ(client.wait(), 0);
    ASSERT_TRUE(s.ok({"serialsim", "heard", "C:\\heard.wav"}));
    std::string error;
    auto heard = mv::sim::serial::read_wav_mulaw(host_file("C:\\heard.wav"), &error);
    ASSERT_TRUE(heard) << error;
    auto recorded = mv::sim::serial::read_wav_mulaw(host_file("C:\\recorded.wav"), &error);
    ASSERT_TRUE(recorded) << error;
    // Each way the whole second in one piece (the device said its first
    // bytes before the client's reads were there to take them).
    EXPECT_TRUE(contains(*heard, played));
    EXPECT_TRUE(contains(*recorded, {said.begin() + 800, said.end()}));
}

// A minute of the counter pattern each way in real time while events come,
// commands go and every fault the device can commit comes once: the bytes
// arrive in order; only where the protocol takes the line (its exchanges
// clear the FIFOs) do some go missing, and the stream always goes on.
TEST(KernelDrivers, ACounterBothWaysForAMinuteAmidEventsCommandsAndFaults) {
    Session s;
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    Program client({"lmdevice", "--seconds", "60", "--counter", "--every", "700", "8"});
    ASSERT_EQ(client.until("ready"), "ready");
    // What the device heard before the counter (the reset's zeros) goes.
    ASSERT_TRUE(s.ok({"serialsim", "heard", "C:\\before.wav"}));
    const std::vector<std::vector<std::string>> steps = {
        {"ring", "300,700", "3"},
        {"key", "7"},
        {"fault", "framing"},
        {"callerid", "5551234", "JANE"},
        {"fault", "overrun"},
        {"fault", "noanswer"},
        {"offhook"},
        {"fault", "junk"},
        {"fault", "late"},
        {"fault", "breakinpayload"},
        {"callerid", "O"},
        {"headset", "in"},
        {"flash"},
        {"linecurrent", "off"},
        {"linecurrent", "on"},
    };
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::seconds(3 * (i + 1)));
        std::vector<std::string> request = {"serialsim"};
        request.insert(request.end(), steps[i].begin(), steps[i].end());
        EXPECT_TRUE(s.ok(request)) << steps[i][0];
    }
    std::string report = client.until("counter", 120s);
    EXPECT_EQ(client.until("closed"), "closed");
    EXPECT_EQ(client.wait(), 0);
    std::string heard = s.host({"serialsim", "heard", "counter"}).text;
    struct Direction {
        std::string report;
        std::size_t intrusions_allowed;
    };
    // Toward the PC, the late and the junk answers arrive after the wait for
    // them ended and are audio to the driver, and the rest of the payload a
    // BREAK cut is silence; toward the device nothing foreign goes.
    for (const Direction& d : {Direction{report.substr(8), 3}, Direction{heard, 0}}) {
        std::size_t bytes = 0, gaps = 0, lost = 0, intrusions = 0, foreign = 0;
        ASSERT_EQ(
            std::sscanf(d.report.c_str(), "bytes=%zu gaps=%zu lost=%zu intrusions=%zu foreign=%zu",
                        &bytes, &gaps, &lost, &intrusions, &foreign),
            5)
            << d.report;
        EXPECT_LE(intrusions, d.intrusions_allowed) << d.report;
        EXPECT_LE(foreign, 40u * d.intrusions_allowed) << d.report;
        // The stream went on (a busy host stretches the machine's time, so
        // not the whole minute need have passed on it), and losses only at
        // the exchanges.
        EXPECT_GT(bytes, 15u * 8000) << d.report;
        EXPECT_LT(lost, bytes / 50) << d.report;
    }
    // The events the device raised without a fault came through.
    std::vector<std::string> all = client.lines();
    auto count = [&](const std::string& prefix) {
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_GE(count("event 118"), 2);
    EXPECT_GE(count("event 200"), 40);  // replies to the queries
    EXPECT_GE(count("long 225"), 2);
    EXPECT_EQ(count("event 99"), 1);
    EXPECT_EQ(count("event 101"), 1);
}

TEST(KernelDrivers, AClientKilledMidRequestLosesItsRequestsAndTheDeviceOpensAgain) {
    Session s;
    Program victim({"lmdevice", "--seconds", "60", "--counter"});
    ASSERT_EQ(victim.until("ready"), "ready");
    victim.kill_now();
    // Its reads, writes and event requests were cancelled with its
    // connection; the exclusive device is free again once its close ran.
    std::optional<Program> next;
    std::string opened;
    for (int tries = 0; opened != "open ok" && tries < 200; ++tries) {
        if (next) {
            next->wait();
            std::this_thread::sleep_for(50ms);
        }
        next.emplace(std::vector<std::string>{"lmdevice", "--seconds", "0.5"});
        opened = next->until("open");
    }
    EXPECT_EQ(opened, "open ok");
    EXPECT_EQ(next->until("closed"), "closed");
    EXPECT_EQ(next->wait(), 0);
}

// The wave driver's way: the opener's handle duplicated into another
// process, which streams on it while the opener reads the events; the other
// process may end at any time without taking the device with it.
TEST(KernelDrivers, ADuplicatedHandleStreamsInAnotherProcessWhileTheOpenerGetsTheEvents) {
    Session s;
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    HANDLE h = CreateFile("\\\\.\\LmDevice0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The open's reset is answered (its exchange cuts the stream) before the
    // child reads the counter. Its event request waits before the port opens,
    // as the clients keep theirs: an event that finds none is dropped.
    std::uint8_t event[2] = {};
    OVERLAPPED reset{};
    EXPECT_FALSE(DeviceIoControl(h, LUMO_EVENT, nullptr, 0, event, 2, nullptr, &reset));
    DWORD n = 0, result = 0;
    ASSERT_TRUE(DeviceIoControl(h, LUMO_OPEN_PORT, nullptr, 0, &result, 4, &n, nullptr));
    DWORD unity = kReceiveBit | kTransmitBit | 16;
    ASSERT_TRUE(DeviceIoControl(h, LUMO_SET_VOLUME, &unity, 4, nullptr, 0, &n, nullptr));
    ASSERT_TRUE(GetOverlappedResult(h, &reset, &n, TRUE));
    ASSERT_EQ(event[0], 0x7F);
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    pid_t child = mv::testing::start_child([&] {
        HANDLE dup = 0;
        if (read(to_child[0], &dup, sizeof dup) != sizeof dup) return 2;
        std::vector<std::uint8_t> audio(800);
        DWORD got = 0;
        if (!DeviceIoControl(dup, LUMO_READ, nullptr, 0, audio.data(), 800, &got, nullptr))
            return 3;
        if (got != 800) return 4;
        for (std::size_t i = 1; i < got; ++i)
            if (static_cast<std::uint8_t>(audio[i] - audio[i - 1]) != 1) return 5;
        // Ends with a read still pending: it goes with the process.
        OVERLAPPED ov{};
        DeviceIoControl(dup, LUMO_READ, nullptr, 0, audio.data(), 800, nullptr, &ov);
        char done = 'r';
        return write(to_parent[1], &done, 1) == 1 ? 0 : 6;
    });
    HANDLE in_child = 0;
    ASSERT_TRUE(mv::platform::duplicate_device_handle(h, static_cast<DWORD>(child), &in_child));
    ASSERT_EQ(write(to_child[1], &in_child, sizeof in_child),
              static_cast<ssize_t>(sizeof in_child));
    OVERLAPPED ov{};
    EXPECT_FALSE(DeviceIoControl(h, LUMO_EVENT, nullptr, 0, event, 2, nullptr, &ov));
    // A child that ends early closes the pipe: the read ends either way.
    close(to_parent[1]);
    to_parent[1] = -1;
    char done = 0;
    EXPECT_EQ(read(to_parent[0], &done, 1), 1);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    ASSERT_TRUE(s.ok({"serialsim", "flash"}));
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(event[0], 97);
    // The opener's device is still its own.
    std::vector<std::uint8_t> audio(160);
    EXPECT_TRUE(DeviceIoControl(h, LUMO_READ, nullptr, 0, audio.data(), 160, &n, nullptr));
    EXPECT_EQ(n, 160u);
    CloseHandle(h);
    for (int fd : {to_child[0], to_child[1], to_parent[0]}) close(fd);
}

TEST(KernelDrivers, TheComPortSettingPicksTheUart) {
    struct Case {
        const char* port;  // "" leaves "ComPort" out
        const char* com1;  // what COM1 has
        bool loads;
        const char* open;  // what the client's open says
    };
    const Case cases[] = {
        {"", "adapter", true, "open ok"},  // missing: COM1
        {"COM2", "bare", true, "open ok"},
        {"com2", "bare", true, "open ok"},
        {"COM3", "bare", false, ""},                // the description has no COM3
        {"COM1", "16450", true, "open failed 31"},  // no FIFO: the open fails
    };
    for (const Case& c : cases) {
        HostedSession s;
        if (*c.port) s.set_parameter("LmNtDrv", "ComPort", c.port);
        ASSERT_TRUE(s.ok({"serialsim", "plug", "COM2"}));
        ASSERT_TRUE(s.ok({"serialsim", "port", "COM1", c.com1}));
        auto loaded = s.host({"driver", "load", "LmNtDrv"});
        EXPECT_EQ(loaded.error == 0, c.loads) << c.port << ": " << loaded.text;
        if (!c.loads) {
            EXPECT_EQ(loaded.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
            EXPECT_NE(text_of(mv::dk::event_log_path())
                          .find("LMNTDRV: Device failed to locate port COM3."),
                      std::string::npos);
            continue;
        }
        Program client({"lmdevice", "--seconds", "0.3"});
        EXPECT_EQ(client.until("open"), c.open) << c.port;
        client.wait();
    }
}

TEST(KernelDrivers, SharedOpensOnlyWithNoExclusive) {
    for (unsigned shared : {0u, 1u}) {
        HostedSession s;
        s.set_parameter("LmNtDrv", "ComPort", "COM2");
        s.set_parameter("LmNtDrv", "NoExclusive", shared);
        ASSERT_TRUE(s.ok({"serialsim", "plug", "COM2"}));
        ASSERT_TRUE(s.ok({"driver", "load", "LmNtDrv"}));
        auto open = [] {
            return CreateFile("\\\\.\\LmDevice0", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
        };
        HANDLE first = open();
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open();
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, shared == 1);
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        CloseHandle(first);
    }
}

TEST(KernelDrivers, TwoDriversCannotClaimOnePort) {
    HostedSession s;
    s.set_parameter("LmNtDrv", "ComPort", "COM2");
    s.set_parameter("LmWdmCore", "ComPort", "COM2");
    ASSERT_TRUE(s.ok({"serialsim", "plug", "COM2"}));
    ASSERT_TRUE(s.ok({"driver", "load", "LmNtDrv"}));
    auto second = s.host({"driver", "load", "LmWdmCore"});
    EXPECT_NE(second.error, 0u);
    EXPECT_NE(second.text.find("0xC0000018"), std::string::npos) << second.text;
    EXPECT_EQ(s.host({"driver", "list"}).text, "LmNtDrv\n");
    // Once the first is gone the port is free.
    ASSERT_TRUE(s.ok({"driver", "unload", "LmNtDrv"}));
    EXPECT_TRUE(s.ok({"driver", "load", "LmWdmCore"}));
}

}  // namespace
