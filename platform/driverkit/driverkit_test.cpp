/*
 * Exercises the driver kit from its interrupt lines up to its logs, using the process-wide Kernel
 * where a controller or DPC queue is needed. Requests are built by Harness, dispatched straight to
 * a TestDevice and answered by whatever handler the test has put in on_control. Interrupts and
 * DPCs run apart from the test's thread, so those tests wait with eventually or wait_idle before
 * they check counts. The kernel's state outlives a single test, which is why lines are lowered and
 * claimed resources released again. Tests that touch the registry or log files first set up a
 * ScopedTestRoot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/session_root.h"
#include "platform/devio/devio.h"
#include "platform/driverkit/device_queue.h"
#include "platform/driverkit/dpc.h"
#include "platform/driverkit/error_log.h"
#include "platform/driverkit/interrupt.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/pool.h"
#include "platform/driverkit/registry_key.h"
#include "platform/driverkit/resources.h"
#include "platform/driverkit/tracer.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

using namespace mv::dk;
using mv::khost::Major;

namespace {

using namespace std::chrono_literals;

// Polls until `done` holds (a generous deadline: the machine may be busy).
template <typename F>
bool eventually(F done) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds without any sleep.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A file that cannot be opened reads as an empty string, so a test looking for a line in it fails
// at its own check.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(InterruptController, RisingEdgesRaiseTheInterruptOnce) {
    Interrupt interrupt;
    std::atomic<int> calls{0};
    // The comma expression counts the call and then answers true, which claims the interrupt.
    ASSERT_EQ(interrupt.connect(5, [&] { return ++calls, true; }), STATUS_SUCCESS);
    InterruptController& pic = Kernel::get().interrupts();
    pic.set_irq_level(5, true);
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    // A line held high raises nothing more until it falls and rises again.
    pic.set_irq_level(5, true);
    // Waiting for idle gives a wrongly latched edge the time to reach the routine; without it the
    // count could be checked too early and pass by luck.
    ASSERT_TRUE(pic.wait_idle(20s));
    EXPECT_EQ(calls, 1);
    pic.set_irq_level(5, false);
    pic.set_irq_level(5, true);
    ASSERT_TRUE(eventually([&] { return calls == 2; }));
    pic.set_irq_level(5, false);
    EXPECT_EQ(interrupt.connect(6, [] { return true; }), STATUS_DEVICE_BUSY);
    Interrupt bad;
    // Lines run from 0 to 63, one bit each in a 64-bit mask, which makes 64 the first number
    // refused.
    EXPECT_EQ(bad.connect(64, [] { return true; }), STATUS_INVALID_PARAMETER);
}

TEST(InterruptController, SharedLineCallsRoutinesUntilOneClaims) {
    Interrupt first, second, third;
    std::atomic<int> a{0}, b{0}, c{0};
    // The routines are called in this order: the first declines, the second claims, and the third
    // must therefore stay uncalled.
    first.connect(3, [&] { return ++a, false; });
    second.connect(3, [&] { return ++b, true; });
    third.connect(3, [&] { return ++c, true; });
    InterruptController& pic = Kernel::get().interrupts();
    // Lowering the line at once does not take back the interrupt, because the edge was latched
    // when the line rose.
    pic.set_irq_level(3, true);
    pic.set_irq_level(3, false);
    ASSERT_TRUE(eventually([&] { return b == 1; }));
    // The count of b goes up while the routines are still being walked. Only once the controller
    // is idle is it certain that the third one was left out.
    ASSERT_TRUE(pic.wait_idle(20s));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 0);
    // Disconnected, a routine is never called again.
    second.disconnect();
    // With the second routine gone, the first declines again and the interrupt passes on to the
    // third.
    pic.set_irq_level(3, true);
    pic.set_irq_level(3, false);
    ASSERT_TRUE(eventually([&] { return c == 1; }));
    EXPECT_EQ(b, 1);
}

TEST(InterruptController, SynchronizeNeverOverlapsTheServiceRoutine) {
    Interrupt interrupt;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0}, served{0};
    interrupt.connect(7, [&] {
        // Both sides swap the flag to true on entry; whoever finds it true already has met the
        // other inside and counts an overlap.
        if (inside.exchange(true)) ++overlaps;
        std::this_thread::sleep_for(50us);
        inside = false;
        return ++served, true;
    });
    std::thread raiser([&] {
        // Edges that arrive while one is still latched merge into it, so 200 pulses may give fewer
        // calls. That is why the test asks for more than zero and not for 200.
        for (int i = 0; i < 200; ++i) {
            Kernel::get().interrupts().set_irq_level(7, true);
            Kernel::get().interrupts().set_irq_level(7, false);
            std::this_thread::sleep_for(100us);
        }
    });
    for (int i = 0; i < 200; ++i)
        interrupt.synchronize([&] {
            if (inside.exchange(true)) ++overlaps;
            inside = false;
            return 0;
        });
    // The raiser has to end first, or a new edge could follow the idle moment that the next line
    // waits for.
    raiser.join();
    ASSERT_TRUE(Kernel::get().interrupts().wait_idle(20s));
    EXPECT_GT(served, 0);
    EXPECT_EQ(overlaps, 0);
}

TEST(Dpc, RequestedTwiceWhileQueuedRunsOnceAndNeverTwiceAtOnce) {
    std::atomic<int> runs{0}, overlaps{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    // Holds up the DPC queue until release is set, so that the requests made in the meantime find
    // their objects still queued.
    Dpc blocker([&] {
        while (!release) std::this_thread::sleep_for(100us);
    });
    auto body = [&] {
        if (inside.exchange(true)) ++overlaps;
        std::this_thread::sleep_for(20us);
        inside = false;
        ++runs;
    };
    // Both objects share one body and one flag, so the overlap count also catches the two of them
    // running side by side.
    Dpc one(body), two(body);
    ASSERT_TRUE(blocker.request());
    EXPECT_TRUE(one.request());
    EXPECT_FALSE(one.request());  // queued already
    EXPECT_TRUE(two.request());
    release = true;
    ASSERT_TRUE(Kernel::get().dpcs().wait_idle(20s));
    // Three requests were made, but the repeated one was refused: one run for each object makes 2.
    EXPECT_EQ(runs, 2);
    // How many of these requests merge depends on timing, so this round checks overlaps and leaves
    // the number of runs alone.
    for (int i = 0; i < 100; ++i) {
        one.request();
        two.request();
    }
    ASSERT_TRUE(Kernel::get().dpcs().wait_idle(20s));
    EXPECT_EQ(overlaps, 0);
}

// A device whose handlers the tests set, and requests made as the host makes
// them.
class TestDevice : public Device {
  public:
    explicit TestDevice(DriverObject& d) : Device(d, "\\Device\\T0", 0x22, DO_BUFFERED_IO) {}
    // Must be set before a control request is dispatched, since calling an empty std::function
    // throws.
    std::function<NTSTATUS(Irp*)> on_control;
    NTSTATUS DeviceControl(Irp* irp) override { return on_control(irp); }
};

// The order of the members matters: the device is built from the driver, and the file from the
// device.
struct Harness {
    DriverObject driver{"Test", services_registry_path("Test")};
    std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>(driver);
    std::shared_ptr<mv::khost::FileObject> file =
        std::make_shared<mv::khost::FileObject>(1, device, 0, 0, 0);

    // Builds a request without sending it; the test passes it to dispatch itself. The output is
    // sized up front and starts as zeros, which lets a test tell bytes the driver handed back from
    // untouched ones.
    mv::khost::RequestPtr control(std::vector<std::uint8_t> in, DWORD out_length) {
        auto r = std::make_shared<mv::khost::IoRequest>(Major::DeviceControl, file, 1, 1);
        r->set_ioctl_code(0x220000);
        r->input() = std::move(in);
        r->output().resize(out_length);
        return r;
    }
};

TEST(Irp, BufferedControlReadsInputAndHandsBackOnlyTheCountedOutput) {
    Harness h;
    h.device->on_control = [](Irp* irp) {
        EXPECT_EQ(irp->input_length(), 3u);
        EXPECT_EQ(irp->output_length(), 8u);
        // One buffer serves both directions, so it starts with the input 1, 2, 3 and later
        // supplies the output.
        std::uint8_t* b = irp->system_buffer();
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(b[2], 3);
        b[0] = 9;
        b[5] = 7;  // written, but past the count
        irp->information() = 2;
        return STATUS_SUCCESS;
    };
    auto r = h.control({1, 2, 3}, 8);
    h.device->dispatch(r);
    ASSERT_TRUE(r->completed());
    EXPECT_EQ(r->status(), STATUS_SUCCESS);
    EXPECT_EQ(r->information(), 2u);
    EXPECT_EQ(r->output()[0], 9);
    // The count of 2 hands back 9 and the byte after it, which is still the 2 from the input. The
    // 7 at index 5 lies past the count, so the caller's zero stays.
    EXPECT_EQ(r->output()[1], 2);
    EXPECT_EQ(r->output()[5], 0);
    // No data either way: no buffer at all.
    h.device->on_control = [](Irp* irp) {
        EXPECT_EQ(irp->system_buffer(), nullptr);
        irp->information() = 4;  // claims more than the output holds
        return STATUS_SUCCESS;
    };
    auto empty = h.control({}, 0);
    h.device->dispatch(empty);
    // The handler claimed 4 bytes, but the output holds none, so the count is cut down to 0.
    EXPECT_EQ(empty->information(), 0u);
    EXPECT_EQ(h.device->outstanding(), 0u);
}

TEST(DeviceGate, HeldRequestsWaitCancelableAndARefusingDeviceFailsAllButTheClose) {
    Harness h;
    int served = 0;
    h.device->on_control = [&](Irp*) { return ++served, STATUS_SUCCESS; };
    h.device->hold_requests();
    auto first = h.control({}, 4), second = h.control({}, 4), gone = h.control({}, 4);
    for (auto& r : {first, second, gone}) h.device->dispatch(r);
    EXPECT_EQ(h.device->held_requests(), 3u);
    EXPECT_EQ(served, 0);
    // Cancelling a held request completes it at once and takes it out of the gate, from 3 down to
    // 2, without the handler being called.
    gone->cancel();
    EXPECT_EQ(gone->status(), STATUS_CANCELLED);
    EXPECT_EQ(h.device->held_requests(), 2u);
    // Opening the gate serves the two requests left before the call returns; the checks below rely
    // on that and do not wait.
    h.device->accept_requests();
    EXPECT_EQ(served, 2);
    EXPECT_EQ(first->status(), STATUS_SUCCESS);
    EXPECT_EQ(second->status(), STATUS_SUCCESS);

    h.device->hold_requests();
    auto waiting = h.control({}, 4);
    h.device->dispatch(waiting);
    // Refusing also ends what is already held, with the same status that later requests get.
    h.device->refuse_requests(STATUS_DELETE_PENDING);
    EXPECT_EQ(waiting->status(), STATUS_DELETE_PENDING);
    auto later = h.control({}, 4);
    h.device->dispatch(later);
    EXPECT_EQ(later->status(), STATUS_DELETE_PENDING);
    // A close still gets through to a refusing device, so that files opened earlier can be let go.
    auto close = std::make_shared<mv::khost::IoRequest>(Major::Close, h.file, 1, 1);
    h.device->dispatch(close);
    EXPECT_EQ(close->status(), STATUS_SUCCESS);
    EXPECT_EQ(served, 2);
}

// Shared by both cancel routines, which are plain functions and cannot capture a test's locals;
// each test that counts sets it to 0 first.
std::atomic<int> g_cancels{0};

// Runs with the cancel lock already held and has to release it itself, which it does before
// completing the request.
void cancel_under_lock(Device&, Irp* irp) {
    ++g_cancels;
    release_cancel_lock();
    irp->complete(STATUS_CANCELLED);
}

TEST(Irp, SystemCancelRunsTheRoutineOrOnlySetsTheFlag) {
    Harness h;
    g_cancels = 0;
    Irp* kept = nullptr;
    h.device->on_control = [&](Irp* irp) {
        kept = irp;
        irp->mark_pending();
        // The routine is set under the cancel lock, so a cancel cannot slip in halfway. The
        // nullptr that comes back says that no routine was set before.
        acquire_cancel_lock();
        EXPECT_EQ(irp->set_cancel_routine(cancel_under_lock), nullptr);
        release_cancel_lock();
        return STATUS_PENDING;
    };
    auto r = h.control({}, 4);
    h.device->dispatch(r);
    EXPECT_FALSE(r->completed());
    EXPECT_EQ(h.device->outstanding(), 1u);
    // The cancel calls the routine before it returns, so its effects can be checked straight away.
    r->cancel();
    EXPECT_EQ(g_cancels, 1);
    EXPECT_EQ(r->status(), STATUS_CANCELLED);
    EXPECT_EQ(h.device->outstanding(), 0u);

    // Cancelled before any routine is set: only the flag; the driver sees
    // it once it sets its routine, and takes the routine back to cancel.
    h.device->on_control = [&](Irp* irp) {
        kept = irp;
        return STATUS_PENDING;
    };
    auto early = h.control({}, 4);
    h.device->dispatch(early);
    early->cancel();
    EXPECT_FALSE(early->completed());
    EXPECT_TRUE(kept->cancel_flag());
    acquire_cancel_lock();
    kept->set_cancel_routine(cancel_under_lock);
    // Taking the routine back hands over the right to cancel: whoever gets a non-null routine here
    // completes the request, and the system will not run that routine any more.
    EXPECT_EQ(kept->set_cancel_routine(nullptr), cancel_under_lock);
    release_cancel_lock();
    kept->complete(STATUS_CANCELLED);
    EXPECT_EQ(early->status(), STATUS_CANCELLED);
    // Still 1 from the first half, which shows that the second request was ended by the test and
    // not by its routine.
    EXPECT_EQ(g_cancels, 1);
}

DeviceQueue* g_queue = nullptr;

// The request leaves the queue while the cancel lock is still held, and is completed after the
// release; otherwise the queue could start a request that is already finished.
void cancel_from_queue(Device&, Irp* irp) {
    ++g_cancels;
    g_queue->remove(irp);
    release_cancel_lock();
    irp->complete(STATUS_CANCELLED);
}

TEST(DeviceQueue, StartsOneAtATimeInOrderWithoutNesting) {
    Harness h;
    std::vector<int> order;
    int depth = 0, deepest = 0;
    std::vector<Irp*> irps;
    // The start routine of q needs q itself, so it goes through this pointer, which is filled in
    // before the first packet.
    DeviceQueue* queue = nullptr;
    DeviceQueue q([&](Irp* irp) {
        ++depth;
        deepest = std::max(deepest, depth);
        // The input length doubles as the request's number, so the order of service can be read
        // from the lengths.
        order.push_back(static_cast<int>(irp->input_length()));
        irp->complete(STATUS_SUCCESS);
        queue->start_next_packet();
        --depth;
    });
    queue = &q;
    bool hold_first = true;
    Irp* first = nullptr;
    // Keeps the first request current without completing it, so that the later ones have to wait
    // in the queue.
    DeviceQueue held([&](Irp* irp) {
        if (hold_first) {
            hold_first = false;
            first = irp;
            return;  // stays current
        }
        order.push_back(static_cast<int>(irp->input_length()));
        irp->complete(STATUS_SUCCESS);
        held.start_next_packet();
    });
    std::vector<mv::khost::RequestPtr> requests;
    h.device->on_control = [&](Irp* irp) {
        irp->mark_pending();
        held.start_packet(irp, cancel_from_queue);
        return STATUS_PENDING;
    };
    for (std::uint8_t n = 1; n <= 4; ++n) {
        requests.push_back(h.control(std::vector<std::uint8_t>(n), 0));
        h.device->dispatch(requests.back());
    }
    // Has to point at the queue before the first cancel, because cancel_from_queue uses it
    // unchecked.
    g_queue = &held;
    // Four were dispatched and the first is current, which leaves 3 waiting.
    EXPECT_EQ(held.waiting(), 3u);
    // The third one is cancelled while it waits; the others keep order.
    g_cancels = 0;
    requests[2]->cancel();
    EXPECT_EQ(g_cancels, 1);
    EXPECT_EQ(held.waiting(), 2u);
    ASSERT_NE(first, nullptr);
    // The held request is finished by hand, and the next call then drains the queue, as the start
    // routine asks for another packet after each one. Number 1 was not recorded and number 3 was
    // cancelled, so 2 and 4 remain.
    first->complete(STATUS_SUCCESS);
    held.start_next_packet();
    EXPECT_EQ(order, (std::vector<int>{2, 4}));
    EXPECT_EQ(held.current(), nullptr);

    // A run that finishes inside StartIo never nests.
    order.clear();
    h.device->on_control = [&](Irp* irp) {
        irp->mark_pending();
        q.start_packet(irp, cancel_under_lock);
        return STATUS_PENDING;
    };
    for (std::uint8_t n = 1; n <= 3; ++n)
        h.device->dispatch(h.control(std::vector<std::uint8_t>(n), 0));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deepest, 1);
}

TEST(Resources, AClaimedPortRangeIsRefusedToOthers) {
    // The two integers serve only as owners; their addresses tell the claims apart.
    int a = 0, b = 0;
    ResourceRequest com2;
    com2.ports = {{0x2F8, 8}};
    com2.interrupts = {3};
    ASSERT_EQ(claim_resources(&a, com2), STATUS_SUCCESS);
    ResourceRequest overlap;
    // Covers 0x2FC to 0x303, while the first claim covers 0x2F8 to 0x2FF: the four ports 0x2FC to
    // 0x2FF collide.
    overlap.ports = {{0x2FC, 8}};
    EXPECT_EQ(claim_resources(&b, overlap), STATUS_CONFLICTING_ADDRESSES);
    EXPECT_EQ(port_owner(0x2FF), &a);
    // Port 0x300 belongs to the refused range as well, so having no owner shows that a failed
    // claim leaves nothing behind.
    EXPECT_EQ(port_owner(0x300), nullptr);
    // The interrupt line may be shared; a range beside is free.
    ResourceRequest com4;
    com4.ports = {{0x2E8, 8}};
    com4.interrupts = {3};
    EXPECT_EQ(claim_resources(&b, com4), STATUS_SUCCESS);
    ResourceRequest bad;
    // 0xFFFC plus 8 reaches 0x10004, past the last port 0xFFFF, so the request is invalid whoever
    // owns what.
    bad.ports = {{0xFFFC, 8}};
    EXPECT_EQ(claim_resources(&b, bad), STATUS_INVALID_PARAMETER);
    release_resources(&a);
    EXPECT_EQ(claim_resources(&b, overlap), STATUS_SUCCESS);
    // Ends both claims of this owner, the one at 0x2E8 and the one at 0x2FC, as the next check
    // confirms for the first.
    release_resources(&b);
    EXPECT_EQ(port_owner(0x2E8), nullptr);
    // Without a machine, ports float.
    PortRange range(0x2F8, 8);
    EXPECT_EQ(range.in(5), 0xFF);
}

TEST(RegistryKey, ReadsValuesOfTheKernelPath) {
    mv::testing::ScopedTestRoot root;
    HKEY key = 0;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Kit\\Parameters",
                       0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueEx(key, "NoExclusive", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
    // The 5 bytes count the terminating zero, which the string read back below does not contain.
    RegSetValueEx(key, "ComPort", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM2"), 5);
    RegCloseKey(key);
    RegistryKey service, parameters;
    ASSERT_EQ(service.open(services_registry_path("Kit")), STATUS_SUCCESS);
    ASSERT_EQ(parameters.open(service, "Parameters"), STATUS_SUCCESS);
    DWORD v = 0;
    std::string s;
    EXPECT_EQ(parameters.query_dword("NoExclusive", &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(parameters.query_string("ComPort", &s), STATUS_SUCCESS);
    EXPECT_EQ(s, "COM2");
    // A value of the wrong type is told apart from a missing one, in both directions, so a driver
    // can tell a bad setting from an absent one.
    EXPECT_EQ(parameters.query_dword("ComPort", &v), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(parameters.query_string("NoExclusive", &s), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(parameters.query_dword("Missing", &v), STATUS_OBJECT_NAME_NOT_FOUND);
    RegistryKey missing;
    EXPECT_EQ(missing.open(services_registry_path("NoSuch")), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(missing.open("HKLM\\SYSTEM"), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST(ErrorLog, EntriesGoToTheEventLogWithTheirMessage) {
    mv::testing::ScopedTestRoot root;
    register_message_table("KIT", {{0xC0070003u, "KIT: Device failed to locate port %2."},
                                   {0x80070002u, "KIT: %1 not configured: %2 %3."}});
    ErrorLogEntry entry;
    entry.code = 0xC0070003u;
    entry.final_status = STATUS_DEVICE_NOT_CONNECTED;
    // The first string fills %2, because %1 is kept for the device name.
    entry.strings = {"COM7"};
    write_error_log_entry("KIT", entry);
    ErrorLogEntry warning;
    warning.code = 0x80070002u;
    warning.device_name = "KitTest0";
    warning.strings = {"a"};  // %3 has no string
    warning.dump_data = {0x01, 0xAB};
    write_error_log_entry("KIT", warning);
    std::string log = read_text(event_log_path());
    EXPECT_NE(log.find("KIT 0xC0070003 Error KIT: Device failed to locate port COM7. status "
                       "0xC000009D"),
              std::string::npos)
        << log;
    // The missing third insertion leaves nothing between the blank and the full stop, hence "a .".
    // The final status is 0, so no status part comes before the data.
    EXPECT_NE(log.find("KIT 0x80070002 Warning KIT: KitTest0 not configured: a . data 01 AB"),
              std::string::npos)
        << log;
}

TEST(Tracer, WritesLinesUpToItsLevelOnlyWhileConnected) {
    mv::testing::ScopedTestRoot root;
    Tracer t("KIT", 3);
    // A line traced before the connect is dropped rather than kept for later, as the search below
    // confirms.
    t.trace(TraceError, "not connected %d", 1);
    t.connect(true);
    t.trace(TraceError, "error %d", 2);
    t.trace(TraceInfo, "too detailed %d", 3);
    std::string log = read_text(mv::platform::session_path("log/debug.log"));
    EXPECT_EQ(log.find("not connected"), std::string::npos);
    EXPECT_NE(log.find("KIT: error 2"), std::string::npos);
    EXPECT_EQ(log.find("too detailed"), std::string::npos);
}

TEST(Pool, CountsByTagAndFailsWhenTold) {
    constexpr std::uint32_t tag = pool_tag("Tst1");
    // The first character lands in the lowest byte: "L" is 0x4C at the bottom and "t" is 0x74 at
    // the top.
    static_assert(pool_tag("LmNt") == 0x744E6D4Cu);
    void* a = pool_allocate(10, tag);
    void* b = pool_allocate(6, tag);
    EXPECT_EQ(pool_blocks(tag), 2u);
    EXPECT_EQ(pool_bytes(tag), 16u);
    // One failure is ordered, so the next allocation with this tag returns null and the one after
    // it works again.
    pool_fail_next(tag, 1);
    EXPECT_EQ(pool_allocate(4, tag), nullptr);
    void* c = pool_allocate(4, tag);
    EXPECT_NE(c, nullptr);
    pool_free(a);
    pool_free(b);
    pool_free(c);
    pool_free(nullptr);
    EXPECT_EQ(pool_blocks(tag), 0u);
}

}  // namespace
