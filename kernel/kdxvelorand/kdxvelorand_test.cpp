// The PC card's plug-and-play driver as Windows 2000 and XP run it: the card
// inserted into the simulated machine's slot, reported by the bus, started
// with KdxVelorand in the session's kernel host, found by SetupAPI from
// other processes, stopped, started, removed and pulled out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/core/lumo_codes.h"
#include "kernel/kdxvelorand/kdxvelorand_device.h"
#include "kernel/testing/hosted_session.h"
#include "platform/core/guid.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/resources.h"
#include "platform/hid/setupapi.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

using namespace mv::kernel;
using mv::kernel::testing::HostedSession;
using mv::kernel::testing::Program;

namespace {

using namespace std::chrono_literals;

const std::string kInterface = mv::platform::guid_to_string(KdxVelorandDevice_Guid);

// The interface paths SetupAPI lists for the card's class.
std::vector<std::string> card_paths() {
    std::vector<std::string> paths;
    HDEVINFO list = SetupDiGetClassDevs(&KdxVelorandDevice_Guid, nullptr, 0,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &KdxVelorandDevice_Guid, i, &data);
         ++i) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetail(list, &data, nullptr, 0, &size, nullptr);
        std::vector<std::uint8_t> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA>(buffer.data());
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetail(list, &data, detail, size, nullptr, nullptr))
            paths.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(list);
    return paths;
}

// An XP session with a card in COM3.
struct CardSession : HostedSession {
    CardSession() {
        EXPECT_TRUE(mv::platform::set_session_os(mv::platform::OsClass::XP));
        auto r = host({"pccard", "insert", "COM3"});
        EXPECT_EQ(r.error, 0u) << r.text;
    }
    std::string state() { return host({"pccard", "state"}).text; }
    // Waits until the card's state text says `what`.
    bool wait_state(const std::string& what, bool present = true) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while ((state().find(what) != std::string::npos) != present)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(10ms);
        return true;
    }
};

HANDLE open_card(const std::string& path) {
    return CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED, 0);
}

// A control code, waited for; the Win32 error (0 for success).
DWORD control(HANDLE h, DWORD code, DWORD* out = nullptr) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD word = 0, n = 0;
    BOOL ok = DeviceIoControl(h, code, nullptr, 0, &word, 4, &n, &ov);
    DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_IO_PENDING)
        error = GetOverlappedResult(h, &ov, &n, TRUE) ? 0 : GetLastError();
    CloseHandle(ov.hEvent);
    if (out) *out = word;
    return error;
}

struct Pending {
    OVERLAPPED ov{};
    std::uint8_t buffer[258] = {};
    DWORD issued_error = 0;
};

// Issues a request that waits in the device (a read or an event request).
void issue(HANDLE h, DWORD code, Pending& p, DWORD length) {
    p.ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = code == 0 ? ReadFile(h, p.buffer, length, &n, &p.ov)
                        : DeviceIoControl(h, code, nullptr, 0, p.buffer, length, &n, &p.ov);
    p.issued_error = ok ? 0 : GetLastError();
}

DWORD finish(HANDLE h, Pending& p) {
    DWORD n = 0;
    BOOL ok = GetOverlappedResult(h, &p.ov, &n, TRUE);
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(p.ov.hEvent);
    return error;
}

TEST(KdxVelorand, TwoCardsGetUnitsZeroAndOneAndTwoInterfaces) {
    CardSession s;
    ASSERT_TRUE(s.ok({"pccard", "insert", "COM4"}));
    const std::string state = s.state();
    EXPECT_NE(state.find("PCMCIA\\MERVANTO-PCMCIA-5A1C\\3 KdxVelorand started "
                         "\\Device\\KdxVelorandDevice0"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("PCMCIA\\MERVANTO-PCMCIA-5A1C\\4 KdxVelorand started "
                         "\\Device\\KdxVelorandDevice1"),
              std::string::npos)
        << state;
    const std::vector<std::string> paths = card_paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "\\\\?\\pcmcia#mervanto-pcmcia-5a1c#3#" +
                            mv::platform::guid_to_string(KdxVelorandDevice_Guid, true));
    // Each opens (exclusively), and a client takes the first listed.
    for (const auto& path : paths) {
        HANDLE h = open_card(path);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(open_card(path), INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    Program client({"lmdevice", "--interface", kInterface, "--seconds", "0.3"});
    EXPECT_EQ(client.until("path"), "path " + paths[0]);
    EXPECT_EQ(client.until("open"), "open ok");
    client.wait();
    // On XP the card's UART is no serial controller of the description.
    EXPECT_NE(s.host({"machine", "show"}).text.find("COM3 0x3E8 irq 4 pccard (plug and play)"),
              std::string::npos);
}

TEST(KdxVelorand, AProgramFindsTheCardBySetupApiAndHasItsEventsAndAudio) {
    CardSession s;
    ASSERT_TRUE(s.ok({"serialsim", "-p", "COM3", "say", "counter"}));
    Program client({"lmdevice", "--interface", kInterface, "--seconds", "60", "--counter",
                    "--until", "118", "--command", "1"});
    ASSERT_EQ(client.until("open"), "open ok");
    ASSERT_EQ(client.until("ready"), "ready");
    ASSERT_TRUE(s.ok({"serialsim", "-p", "COM3", "ring", "200,300", "1"}));
    EXPECT_EQ(client.until("event 118"), "event 118 0");
    std::string counter = client.until("counter");
    EXPECT_NE(counter, "");
    client.wait();
    // The PC card's model code in its reply 192.
    EXPECT_NE(std::find(client.lines().begin(), client.lines().end(), "event 192 2"),
              client.lines().end());
    EXPECT_NE(s.host({"serialsim", "-p", "COM3", "heard", "count"}).text, "0");
}

TEST(KdxVelorand, AStopAndStartWhileOpenHoldsRequestsAndNeedsTheOpenPortAgain) {
    CardSession s;
    const auto paths = card_paths();
    ASSERT_EQ(paths.size(), 1u);
    HANDLE h = open_card(paths[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD levels = 0;
    ASSERT_EQ(control(h, LUMO_GET_VOLUME, &levels), 0u);
    EXPECT_EQ(levels, 32u * 65536 + 32);
    // The open's reset is answered first, into a request that waits for it
    // (an event that finds none is dropped).
    Pending reset;
    issue(h, LUMO_EVENT, reset, 3);
    ASSERT_EQ(control(h, LUMO_OPEN_PORT), 0u);
    ASSERT_EQ(WaitForSingleObject(reset.ov.hEvent, 20000), WAIT_OBJECT_0);
    ASSERT_EQ(finish(h, reset), 0u);
    EXPECT_EQ(reset.buffer[0], 0x7F);

    Pending event;
    issue(h, LUMO_EVENT, event, 3);
    ASSERT_EQ(event.issued_error, static_cast<DWORD>(ERROR_IO_PENDING));
    auto stopped = s.host({"pccard", "stop"});
    ASSERT_EQ(stopped.error, 0u) << stopped.text;
    // The queued request did not wait for an interrupt that cannot come.
    EXPECT_EQ(finish(h, event), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // A request meanwhile waits for the start.
    Pending held;
    issue(h, LUMO_GET_VOLUME, held, 4);
    EXPECT_EQ(held.issued_error, static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(s.ok({"pccard", "start"}));
    EXPECT_EQ(finish(h, held), 0u);

    // The port was powered down: it opens again (not "already open").
    DWORD status = 1;
    EXPECT_EQ(control(h, LUMO_OPEN_PORT, &status), 0u);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(control(h, LUMO_RESET_ALL), 0u);
    ASSERT_EQ(control(h, LUMO_GET_VOLUME, &levels), 0u);
    EXPECT_EQ(levels, 16u * 65536 + 16);
    // The events flow again. The requests wait before the event comes (an
    // event that finds none is dropped); the reset's 0x7F may take the first.
    Pending again[2];
    for (Pending& p : again) issue(h, LUMO_EVENT, p, 3);
    ASSERT_TRUE(s.ok({"serialsim", "-p", "COM3", "event", "118"}));
    std::uint8_t code = 0;
    for (Pending& p : again) {
        if (WaitForSingleObject(p.ov.hEvent, 20000) != WAIT_OBJECT_0) break;
        code = p.buffer[0];
        if (code == 118) break;
    }
    EXPECT_EQ(code, 118);
    // What still waits is cancelled.
    CancelIo(h);
    for (Pending& p : again) finish(h, p);
    CloseHandle(h);
}

TEST(KdxVelorand, APulledCardCompletesEveryPendingRequestAndGoesAtTheLastClose) {
    CardSession s;
    const auto paths = card_paths();
    ASSERT_EQ(paths.size(), 1u);
    HANDLE h = open_card(paths[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(control(h, LUMO_OPEN_PORT), 0u);
    std::vector<Pending> requests(14);
    for (int i = 0; i < 4; ++i) issue(h, 0, requests[i], 160);
    for (int i = 4; i < 12; ++i) issue(h, LUMO_EVENT, requests[i], 3);
    for (int i = 12; i < 14; ++i) issue(h, LUMO_LONG_EVENT, requests[i], 258);
    for (auto& r : requests) ASSERT_EQ(r.issued_error, static_cast<DWORD>(ERROR_IO_PENDING));

    ASSERT_TRUE(s.ok({"pccard", "pull"}));
    // Every request completes (those that had their data before the pull
    // with success), none is left to a freed queue.
    int failed = 0;
    for (auto& r : requests) {
        ASSERT_EQ(WaitForSingleObject(r.ov.hEvent, 20000), WAIT_OBJECT_0);
        if (finish(h, r) != 0) ++failed;
    }
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(card_paths().empty());
    EXPECT_NE(control(h, LUMO_GET_VERSION), 0u);
    EXPECT_TRUE(s.wait_state("surprise removed"));
    CloseHandle(h);
    // The removal completes, and the driver without devices goes.
    EXPECT_TRUE(s.wait_state("KdxVelorand", false)) << s.state();
    EXPECT_EQ(s.host({"driver", "list"}).text.find("KdxVelorand"), std::string::npos);
}

TEST(KdxVelorand, AnEjectRemovesTheNodeAndTheCardTakesItsDriverAgain) {
    CardSession s;
    ASSERT_TRUE(s.ok({"pccard", "eject"}));
    EXPECT_TRUE(card_paths().empty());
    EXPECT_EQ(s.host({"driver", "list"}).text.find("KdxVelorand"), std::string::npos);
    ASSERT_TRUE(s.ok({"pccard", "insert"}));
    EXPECT_EQ(card_paths().size(), 1u);
}

TEST(KdxVelorand, PowerRequestsPassDownOneAfterAnother) {
    CardSession s;
    for (const char* change : {"sleep", "wake", "sleep", "wake"}) {
        auto r = s.host({"power", change});
        EXPECT_EQ(r.error, 0u) << r.text;
        EXPECT_NE(r.text.find(std::string("node 1: power state ") + (change[0] == 's' ? "4" : "1") +
                              " 0x00000000"),
                  std::string::npos)
            << r.text;
    }
}

// The driver inside this process, on no machine: a start that cannot have
// its resources.
TEST(KdxVelorand, AFailedStartLeavesNothingMappedOrClaimed) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
    auto& pnp = mv::dk::Kernel::get().pnp();
    struct Case {
        const char* name;
        bool interrupt;
        unsigned level;
        bool taken;  // another owner holds the ports
        NTSTATUS problem;
    } cases[] = {
        {"no interrupt", false, 0, false, STATUS_DEVICE_CONFIGURATION_ERROR},
        {"an interrupt past the controller", true, 70, false, STATUS_INVALID_PARAMETER},
        {"ports of another device", true, 4, true, STATUS_CONFLICTING_ADDRESSES},
    };
    unsigned number = 10;
    for (const Case& c : cases) {
        const int other = 0;
        if (c.taken) {
            mv::dk::ResourceRequest r;
            r.ports = {{0x3E8, 8}};
            ASSERT_EQ(mv::dk::claim_resources(&other, r), STATUS_SUCCESS);
        }
        mv::dk::PnpNodeSpec spec;
        spec.instance_id = "PCMCIA\\TEST\\" + std::to_string(++number);
        spec.service = "KdxVelorand";
        mv::dk::CmPartialResource ports;
        ports.type = mv::dk::CmPartialResource::Type::Port;
        ports.port_start = 0x3E8;
        ports.port_length = 8;
        spec.resources = {ports};
        if (c.interrupt) {
            mv::dk::CmPartialResource irq;
            irq.type = mv::dk::CmPartialResource::Type::Interrupt;
            irq.level = irq.vector = c.level;
            spec.resources.push_back(irq);
        }
        std::string message;
        const std::uint32_t node = pnp.add_node(spec, &message);
        ASSERT_NE(node, 0u) << c.name;
        bool found = false;
        for (const auto& n : pnp.nodes())
            if (n.number == node) {
                found = true;
                EXPECT_EQ(n.state, mv::dk::PnpNodeState::NotStarted) << c.name;
                EXPECT_EQ(n.problem, c.problem) << c.name << ": " << message;
            }
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(mv::dk::port_owner(0x3E8), c.taken ? &other : nullptr) << c.name;
        EXPECT_EQ(pnp.remove_node(node, &message), STATUS_SUCCESS) << c.name;
        mv::dk::release_resources(&other);
    }
}

}  // namespace
