// The port engine on a back end of the test's own, which holds the queued
// requests and completes them when the test says so.
#include "devapi/lumo_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devapi/kernel_port_driver.h"
#include "devapi/port_errors.h"
#include "platform/core/win_errors.h"
#include "platform/testing/test_root.h"

namespace {

using mv::pvdrv::LumoPort;
using mv::pvdrv::PortDriver;
using mv::pvdrv::XComm;

constexpr int kWaitMs = 10000;  // a failure guard only

// The values index FakePort's queued_ counters through static_cast<int>, so another queue here
// needs another entry in that array.
enum class Queue { Read, Write, Event, LongEvent };

// A copy of one queueing call's arguments. The buffer and the overlapped record stay the caller's,
// and both must live until the request is finished, since a completion writes through these
// pointers.
struct Request {
    Queue queue;
    void* buffer;
    DWORD size;
    OVERLAPPED* overlapped;
};

// A back end that keeps every queued request until the test completes it.
class FakePort : public PortDriver {
  public:
    // The kind decides what SoftwareReset selects and whether it completes what it cancels; the
    // other operations behave the same for both kinds.
    explicit FakePort(BackEndKind kind = BackEndKind::KernelDriver) : kind_(kind) {}

    // The handle only has to differ from INVALID_HANDLE_VALUE: no method of the fake uses it, but
    // a test reads device() to see whether the engine closed it.
    LONG OpenDevice() override {
        device_ = 0x1234;
        return 0;
    }
    LONG CloseDevice() override {
        // Counts down the failures still to come. With 1, the first call returns -4 and keeps
        // device_ set, and the second call closes.
        if (fail_close_device > 0) {
            --fail_close_device;
            return -4;
        }
        device_ = INVALID_HANDLE_VALUE;
        return 0;
    }
    LONG OpenPort(LONG) override { return 0; }
    LONG ClosePort() override { return 0; }
    LONG Read(void* b, DWORD n, OVERLAPPED* o) override { return queue(Queue::Read, b, n, o); }
    LONG Write(void* b, DWORD n, OVERLAPPED* o) override { return queue(Queue::Write, b, n, o); }
    LONG QueueEvent(void* b, DWORD n, OVERLAPPED* o) override {
        return queue(Queue::Event, b, n, o);
    }
    LONG QueueLongEvent(void* b, DWORD n, OVERLAPPED* o) override {
        // Fails before the request is recorded, so the overlapped record stays untouched and
        // nothing is pending for this call. The result is positive, as PortDriver's Windows error
        // codes are.
        if (fail_long_event) return 5;
        return queue(Queue::LongEvent, b, n, o);
    }
    LONG Command(BYTE, BYTE) override { return 0; }
    LONG GetVersion(LONG* v) override {
        *v = 7;
        return 0;
    }
    LONG HardwareReset() override { return 0; }
    // Picks the requests under the lock but finishes them after it is released, so an engine
    // thread woken by a completion can queue again without waiting for the rest. With all false,
    // event requests stay pending for either kind.
    LONG SoftwareReset(bool all) override {
        std::vector<Request> cancelled;
        {
            std::lock_guard lock(mutex_);
            // The loop header has no step because erase already answers the next element; only a
            // request that is kept moves the iterator on.
            for (auto it = pending_.begin(); it != pending_.end();) {
                // The virtual device's reset is of reads and writes only.
                bool every = all && kind_ == BackEndKind::KernelDriver;
                bool selected = every || it->queue == Queue::Read || it->queue == Queue::Write;
                if (!selected) {
                    ++it;
                    continue;
                }
                cancelled.push_back(*it);
                it = pending_.erase(it);
            }
        }
        // The virtual device forgets what it cancels; the drivers complete it.
        if (kind_ == BackEndKind::KernelDriver)
            for (const Request& r : cancelled) finish(r, STATUS_CANCELLED, 0);
        return 0;
    }
    LONG SetVolume(LONG, LONG) override { return 0; }
    LONG GetVolume(LONG, LONG* l) override {
        *l = 0;
        return 0;
    }
    LONG SetFlow(LONG, LONG) override { return 0; }
    // Records the call as text, so setting flag 2 to 1 adds "2=1". The order of the entries is
    // what the firmware test compares.
    LONG SetFlag(BYTE flag, BYTE value) override {
        std::lock_guard lock(mutex_);
        lines.push_back(std::to_string(flag) + "=" + std::to_string(value));
        return 0;
    }
    // The input line never reads 0, which is why UpdateInitialize ends in PV_ERR_PROG_SYNC in the
    // firmware test.
    LONG GetFlag(BYTE, BYTE* value) override {
        *value = 1;
        return 0;
    }
    LONG DriverCallback(LONG*) override { return 0; }
    LONG CheckIrq(LONG) override { return 0; }
    BackEndKind Kind() override { return kind_; }
    LONG GetDevType(LONG) override { return 0; }

    // The oldest pending request of a queue, completed with these bytes.
    bool complete(Queue q, const std::vector<std::uint8_t>& bytes) {
        // The request leaves pending_ before its buffer is written, so a reset running at the same
        // time cannot complete it a second time. With nothing pending in that queue the answer is
        // false.
        Request r{};
        if (!take(q, &r)) return false;
        // An empty list skips the copy and gives a successful completion of 0 bytes, which is not
        // the same as a cancelled one.
        if (!bytes.empty())
            std::memcpy(r.buffer, bytes.data(), std::min<size_t>(bytes.size(), r.size));
        finish(r, STATUS_SUCCESS, bytes.size());
        return true;
    }
    std::size_t pending(Queue q) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const Request& r : pending_) n += r.queue == q;
        return n;
    }
    // Copies in queueing order, the oldest first. The overlapped pointers in them still identify
    // the engine's own records, so a test can tell which slot a request came from.
    std::vector<Request> requests(Queue q) {
        std::lock_guard lock(mutex_);
        std::vector<Request> out;
        for (const Request& r : pending_)
            if (r.queue == q) out.push_back(r);
        return out;
    }
    // Counts every request ever queued and does not fall on completion or reset, unlike pending. A
    // total that stays the same therefore proves that nothing was queued again.
    int queued(Queue q) {
        std::lock_guard lock(mutex_);
        return queued_[static_cast<int>(q)];
    }

    // Set by a test before the engine call that should meet the failure; it is read without the
    // lock.
    bool fail_long_event = false;
    int fail_close_device = 0;
    std::vector<std::string> lines;

  private:
    // Puts the record into the state of a pending I/O call before the request becomes visible in
    // pending_. The lock covers both steps, so a completion cannot be overwritten by this
    // preparation.
    LONG queue(Queue q, void* b, DWORD n, OVERLAPPED* o) {
        std::lock_guard lock(mutex_);
        o->InternalHigh = 0;
        // The atomic store lets another thread look at the status while it changes.
        std::atomic_ref<ULONG_PTR>(o->Internal).store(static_cast<std::uint32_t>(STATUS_PENDING));
        // The event is manual-reset and stays signalled after an earlier completion. Without this
        // a reused record would look finished at once.
        ResetEvent(o->hEvent);
        pending_.push_back({q, b, n, o});
        ++queued_[static_cast<int>(q)];
        return 0;
    }
    bool take(Queue q, Request* out) {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->queue == q) {
                *out = *it;
                pending_.erase(it);
                return true;
            }
        return false;
    }
    // The order matters: byte count first, then the status, then the event. A thread that wakes on
    // the event or sees the final status must find the byte count already in place.
    static void finish(const Request& r, NTSTATUS status, std::size_t bytes) {
        r.overlapped->InternalHigh = bytes;
        // STATUS_CANCELLED is negative as an NTSTATUS. Going through 32 unsigned bits keeps its
        // sign from spreading into the upper half of a 64-bit Internal.
        std::atomic_ref<ULONG_PTR>(r.overlapped->Internal)
            .store(static_cast<std::uint32_t>(status));
        SetEvent(r.overlapped->hEvent);
    }

    BackEndKind kind_;
    // Guards pending_ and queued_, and the appends to lines. Tests read lines directly, once the
    // engine call that filled it has returned.
    std::mutex mutex_;
    std::deque<Request> pending_;
    int queued_[4] = {};
};

// One event callback. has_data keeps a null pointer apart from a payload of 0 bytes, since data is
// empty in both cases.
struct Delivered {
    LONG code, parameter;
    bool has_data;
    std::vector<std::uint8_t> data;
};

// What the engine's callbacks delivered.
struct Client {
    static LONG on_event(LONG code, LONG parameter, LONG_PTR user, const void* data, LONG, LONG) {
        auto* self = reinterpret_cast<Client*>(user);
        std::unique_lock lock(self->mutex);
        // Holds the engine's event thread inside the callback. The wait gives up the mutex, so
        // wait_blocked and release can take it meanwhile, and the event is recorded only after the
        // release.
        if (self->block_events) {
            self->blocked = true;
            self->cv.notify_all();
            self->cv.wait(lock, [self] { return !self->block_events; });
        }
        Delivered d{code, parameter, data != nullptr, {}};
        if (data) {
            // When there is a payload, the parameter is its length in bytes. The bytes are copied
            // because the pointer is not kept beyond the callback.
            auto* b = static_cast<const std::uint8_t*>(data);
            d.data.assign(b, b + parameter);
        }
        self->events.push_back(d);
        self->cv.notify_all();
        return 0;
    }
    // Serves reads and writes alike; the message tells them apart. A call that comes after the
    // test has set closed is counted as well as recorded.
    static LONG on_io(LONG message, LONG tag, LONG_PTR user, void*, LONG bytes, LONG) {
        auto* self = reinterpret_cast<Client*>(user);
        std::lock_guard lock(self->mutex);
        if (self->closed) ++self->after_close;
        self->transfers.push_back({message, tag, bytes});
        self->cv.notify_all();
        return 0;
    }
    LONG open(LumoPort& port) {
        auto user = reinterpret_cast<LONG_PTR>(this);
        return port.OpenPort(on_event, user, on_io, user, on_io, user);
    }
    // Waits until at least n events have arrived in total, not n new ones, and answers false after
    // kWaitMs. Tests that need an exact number compare the size themselves.
    bool wait_events(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [&] { return events.size() >= n; });
    }
    bool wait_transfers(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [&] { return transfers.size() >= n; });
    }
    bool wait_blocked() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return blocked; });
    }
    // The flag changes under the mutex, so a callback between its check and its wait cannot miss
    // the wake-up.
    void release() {
        std::lock_guard lock(mutex);
        block_events = false;
        cv.notify_all();
    }

    struct Transfer {
        LONG message, tag, bytes;
    };
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Delivered> events;
    std::vector<Transfer> transfers;
    bool block_events = false;
    bool blocked = false;
    bool closed = false;  // set by the test once a close returned
    int after_close = 0;
};

// Builds an engine on a FakePort but does not start it; each test calls client.open itself. The
// engine owns the fake, so port is a borrowed pointer that is valid only as long as the engine
// lives.
struct EngineTest : ::testing::Test {
    explicit EngineTest(PortDriver::BackEndKind kind = PortDriver::BackEndKind::KernelDriver) {
        auto fake = std::make_unique<FakePort>(kind);
        // Taken before the move below, after which fake is empty.
        port = fake.get();
        engine = std::make_unique<LumoPort>(std::move(fake));
    }
    mv::testing::ScopedTestRoot root;
    FakePort* port;
    std::unique_ptr<LumoPort> engine;
    Client client;
};

TEST_F(EngineTest, StartsWithTheEventRequestsPendingAndStopsWithNoneLeft) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    EXPECT_EQ(port->pending(Queue::Event), 8u);
    EXPECT_EQ(port->pending(Queue::LongEvent), 2u);
    // A second start is refused while the engine runs.
    EXPECT_EQ(client.open(*engine), PV_ERR_ALREADY_INITIALISED);
    // Never opened, so never reset by a close: the stop cancels them itself.
    EXPECT_EQ(engine->ClosePort(), PV_OK);
    EXPECT_EQ(port->pending(Queue::Event), 0u);
    EXPECT_EQ(port->pending(Queue::LongEvent), 0u);
    EXPECT_EQ(engine->ClosePort(), PV_ERR_NOT_INITIALISED);
}

TEST_F(EngineTest, ShortEventsAreFoldedAndKeepTheirParameterByte) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        LONG code, parameter;
    } cases[] = {
        {{0x47}, 0x40, 7},        // DTMF digit 7
        {{0x4F}, 0x40, 15},       // '#'
        {{0x5E}, 0x50, 14},       // the last of 0x50-0x5E
        {{0x5F}, 0x5F, 0},        // DTMF end stays
        {{0xC1, 0x05}, 0xC1, 5},  // a code with bit 7 and its parameter
        {{0x62}, 0x62, 0},        // 1 byte: no parameter, whatever the buffer held
        {{0x76}, 0x76, 0},        // RING
    };
    ASSERT_EQ(client.open(*engine), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    std::size_t n = 0;
    for (const Case& c : cases) {
        // Only one event is completed at a time, and the next line waits for its callback. So
        // events.back() belongs to this case, and the reference d stays valid until the next
        // round.
        ASSERT_TRUE(port->complete(Queue::Event, c.bytes));
        ASSERT_TRUE(client.wait_events(++n));
        const Delivered& d = client.events.back();
        EXPECT_EQ(d.code, c.code) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(d.parameter, c.parameter) << std::hex << int(c.bytes[0]);
        EXPECT_FALSE(d.has_data);
    }
    // Each served request goes back to the driver once its callback returned.
    EXPECT_TRUE(mv::testing::wait_until([&] { return port->pending(Queue::Event) == 8; }))
        << port->pending(Queue::Event);
}

TEST_F(EngineTest, LongEventsGiveTheirPayloadAndAnEmptyOneNothing) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    // Of the 6 bytes the first is the code and the other 5 are the payload, so the parameter is 5
    // and the data starts at the second byte.
    ASSERT_TRUE(port->complete(Queue::LongEvent, {0xE1, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(client.wait_events(1));
    EXPECT_EQ(client.events[0].code, 0xE1);
    EXPECT_EQ(client.events[0].parameter, 5);
    EXPECT_EQ(client.events[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // A request that returned no byte has no code: no callback. One that
    // returned the code only has a payload of 0 bytes.
    auto both_pending = [&] { return port->pending(Queue::LongEvent) == 2; };
    ASSERT_TRUE(mv::testing::wait_until(both_pending));
    ASSERT_TRUE(port->complete(Queue::LongEvent, {}));
    // The completion above already took its request out, leaving 1 pending. The count can reach 2
    // again only when the engine has served the empty request and queued it again.
    ASSERT_TRUE(mv::testing::wait_until(both_pending));
    ASSERT_TRUE(port->complete(Queue::LongEvent, {0xE2}));
    ASSERT_TRUE(client.wait_events(2));
    EXPECT_EQ(client.events[1].code, 0xE2);
    EXPECT_EQ(client.events[1].parameter, 0);
    EXPECT_TRUE(mv::testing::wait_until(both_pending));
    // Three requests were completed but only two callbacks came: the empty one gave none.
    EXPECT_EQ(client.events.size(), 2u);
}

TEST_F(EngineTest, AThirtyThirdReadFindsNoSlotAndAFreedSlotIsTakenFirst) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    std::vector<std::uint8_t> buffer(64);
    // All requests share one buffer, which is enough because only 3 bytes are ever written to it.
    // The tags 0 to 31 fill the read table.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(engine->Read(i, 10, buffer.data()), PV_OK) << i;
    EXPECT_EQ(engine->Read(32, 10, buffer.data()), PV_ERR_NO_SLOT);
    EXPECT_EQ(engine->Write(0, 10, buffer.data()), PV_OK);  // a table of its own

    // The address of the overlapped record stands for the slot. The oldest pending read is the one
    // with tag 0.
    OVERLAPPED* first = port->requests(Queue::Read).front().overlapped;
    ASSERT_TRUE(port->complete(Queue::Read, {1, 2, 3}));
    ASSERT_TRUE(client.wait_transfers(1));
    EXPECT_EQ(client.transfers[0].message, PV_MSG_READ_DONE);
    EXPECT_EQ(client.transfers[0].tag, 0);
    EXPECT_EQ(client.transfers[0].bytes, 3);
    // By the time the client has its callback the slot must be free again. The equal address on
    // the next line shows that this very slot was reused, and the read after it finds the table
    // full once more.
    ASSERT_EQ(engine->Read(33, 10, buffer.data()), PV_OK);
    EXPECT_EQ(port->requests(Queue::Read).back().overlapped, first);
    EXPECT_EQ(engine->Read(34, 10, buffer.data()), PV_ERR_NO_SLOT);
}

TEST_F(EngineTest, CloseCancelsEverythingAndOpenQueuesTheEventRequestsAgain) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    EXPECT_EQ(engine->Open(0), PV_ERR_ALREADY_OPEN);
    ASSERT_EQ(engine->Close(), PV_OK);
    EXPECT_EQ(engine->Close(), PV_ERR_NOT_OPEN);
    // Checked without waiting: a request cancelled by the close must not go back to the driver
    // while the device is closed.
    EXPECT_EQ(port->pending(Queue::Event), 0u);
    EXPECT_EQ(engine->DoCommand(1, 0), PV_ERR_NOT_OPEN);
    ASSERT_EQ(engine->Open(0), PV_OK);
    // Polled because a request may still be in the event thread's hands when Open runs; it is then
    // queued a little later than the idle ones.
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return port->pending(Queue::Event) == 8 && port->pending(Queue::LongEvent) == 2; }));
    ASSERT_TRUE(port->complete(Queue::Event, {0x76}));
    ASSERT_TRUE(client.wait_events(1));
    EXPECT_EQ(client.events[0].code, 0x76);
}

TEST_F(EngineTest, EveryCancelledBufferIsBackBeforeTheCloseReturns) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    std::vector<std::uint8_t> buffer(64);
    // 32 reads and 5 writes give the 37 transfers expected below.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(engine->Read(i, 10, buffer.data()), PV_OK) << i;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(engine->Write(i, 10, buffer.data()), PV_OK) << i;
    ASSERT_EQ(engine->Close(), PV_OK);
    {
        std::lock_guard lock(client.mutex);
        // Set under the client's mutex, so any callback from here on, including one during
        // ClosePort, raises after_close.
        client.closed = true;
        EXPECT_EQ(client.transfers.size(), 37u);
        for (const auto& t : client.transfers) EXPECT_EQ(t.bytes, 0) << t.tag;
    }
    EXPECT_EQ(engine->ClosePort(), PV_OK);
    std::lock_guard lock(client.mutex);
    EXPECT_EQ(client.after_close, 0);
}

// Runs the same fixture on the kind whose reset drops reads and writes without completing them.
struct VirtualDeviceEngineTest : EngineTest {
    VirtualDeviceEngineTest() : EngineTest(PortDriver::BackEndKind::VirtualDevice) {}
};

TEST_F(VirtualDeviceEngineTest, ASoftwareResetReturnsTheQueuedBuffersWithNoBytes) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    std::vector<std::uint8_t> buffer(64);
    ASSERT_EQ(engine->Read(1, 20, buffer.data()), PV_OK);
    ASSERT_EQ(engine->Read(2, 20, buffer.data()), PV_OK);
    ASSERT_EQ(engine->Write(3, 20, buffer.data()), PV_OK);
    // The fake signals no event for the dropped requests, so the three callbacks can only come
    // from the engine returning its own busy slots.
    ASSERT_EQ(engine->SoftwareReset(), PV_OK);
    // Returned on the caller's thread, before the reset returns.
    ASSERT_EQ(client.transfers.size(), 3u);
    // The reads come back first, in slot order, and then the write: tags 1, 2 and 3.
    EXPECT_EQ(client.transfers[0].tag, 1);
    EXPECT_EQ(client.transfers[1].tag, 2);
    EXPECT_EQ(client.transfers[2].message, PV_MSG_WRITE_DONE);
    for (const auto& t : client.transfers) EXPECT_EQ(t.bytes, 0);
    // Every slot is free again.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(engine->Read(i, 20, buffer.data()), PV_OK);
    // The events the virtual device still holds stay with it over a close
    // and an open.
    ASSERT_EQ(engine->Close(), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    // Still the 8 from the start. A higher total would mean that Open had queued records the
    // driver was holding already.
    EXPECT_EQ(port->queued(Queue::Event), 8);
    ASSERT_TRUE(port->complete(Queue::Event, {0x62}));
    EXPECT_TRUE(client.wait_events(1));
}

TEST_F(EngineTest, ACallbackBlockingPastTheStopWaitFailsTheStopUntilItReturns) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    ASSERT_EQ(engine->Open(0), PV_OK);
    // Set before any event is completed, so no callback can be reading it yet.
    client.block_events = true;
    ASSERT_TRUE(port->complete(Queue::Event, {0x76}));
    // The stop must begin with the callback already blocked; otherwise the event thread could end
    // in time and nothing would be thrown.
    ASSERT_TRUE(client.wait_blocked());
    try {
        engine->ClosePort();
        ADD_FAILURE() << "no exception";
    } catch (const XComm& e) {
        EXPECT_STREQ(e.message(),
                     "XComm: LumoPort::ClosePort - Wait for threads to close timed out");
        EXPECT_EQ(e.code(), 0);
    }
    // The failed stop leaves the engine ready, so ClosePort can be called again after the callback
    // returns instead of answering PV_ERR_NOT_INITIALISED.
    EXPECT_TRUE(engine->ready());
    client.release();
    EXPECT_EQ(engine->ClosePort(), PV_OK);
    EXPECT_FALSE(engine->ready());
}

TEST_F(EngineTest, AFailedStartLeavesNothingQueuedAtTheDriver) {
    port->fail_long_event = true;
    try {
        client.open(*engine);
        ADD_FAILURE() << "no exception";
    } catch (const XComm& e) {
        EXPECT_STREQ(e.message(), "XComm: LumoPort::OpenPort - LUMO_LONG_EVENT failed");
    }
    // The short event requests were queued before the long one failed, and the exception leaves
    // them at the driver. Unwind has to cancel them and close the device.
    EXPECT_EQ(port->pending(Queue::Event), 8u);
    EXPECT_TRUE(engine->Unwind());
    EXPECT_EQ(port->pending(Queue::Event), 0u);
    EXPECT_EQ(port->device(), INVALID_HANDLE_VALUE);
}

TEST_F(EngineTest, AStopWhoseDeviceCloseFailedOnlyClosesTheDeviceWhenTriedAgain) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    port->fail_close_device = 1;
    EXPECT_EQ(engine->ClosePort(), PV_ERR_DEVICE);
    // Still ready although the rest is already shut down, because the device has yet to be closed
    // by the second call.
    EXPECT_TRUE(engine->ready());
    EXPECT_EQ(engine->ClosePort(), PV_OK);
    EXPECT_FALSE(engine->ready());
}

// Firmware programming's line sequences, as the back end is asked for them.
TEST_F(EngineTest, ResetAndShutdownDriveTheLinesOfTheirMode) {
    ASSERT_EQ(client.open(*engine), PV_OK);
    // A byte of programming mode 1: eight data settings (BREAK is the
    // inverted bit) and clock pulses on OUT1; mode 0: data on DTR, clock on
    // BREAK.
    auto byte_lines = [](int mode, std::uint8_t b) {
        std::vector<std::string> out;
        // The highest bit goes first. For 0xAC the first bit is 1: mode 0 records "1=1", "0=0",
        // "0=1", and mode 1 records "0=0", "4=1", "4=0".
        for (int i = 7; i >= 0; --i) {
            int bit = (b >> i) & 1;
            if (mode == 0) {
                out.push_back("1=" + std::to_string(bit));
                out.insert(out.end(), {"0=0", "0=1"});
            } else {
                out.push_back("0=" + std::to_string(bit ? 0 : 1));
                out.insert(out.end(), {"4=1", "4=0"});
            }
        }
        return out;
    };
    for (int mode : {0, 1}) {
        // The line reads 1 only: no synchronisation, after the reset.
        port->lines.clear();
        EXPECT_EQ(engine->UpdateInitialize(mode, 0), PV_ERR_PROG_SYNC);
        std::vector<std::string> reset =
            mode == 0 ? std::vector<std::string>{"0=1", "1=1", "2=0", "2=1", "2=0", "1=0",
                                                 "2=1", "2=0", "1=1", "2=1", "2=0"}
                      : std::vector<std::string>{"1=1", "2=0", "4=0", "2=1", "2=0"};
        // Keeps the iterator range below inside the vector. Only the start is compared, as the
        // attempts to synchronise add further entries after the reset.
        ASSERT_GE(port->lines.size(), reset.size());
        EXPECT_EQ(std::vector<std::string>(port->lines.begin(), port->lines.begin() + reset.size()),
                  reset)
            << "mode " << mode;
        port->lines.clear();
        ASSERT_EQ(engine->UpdateShutdown(), PV_OK);
        std::vector<std::string> expected;
        // Four bytes of 8 bits with 3 entries each make 96 entries; the ending adds 3 in mode 0
        // and 1 in mode 1.
        for (std::uint8_t b : {0xAC, 0xE0, 0x00, 0x00}) {
            auto l = byte_lines(mode, b);
            expected.insert(expected.end(), l.begin(), l.end());
        }
        if (mode == 0)
            expected.insert(expected.end(), {"1=0", "2=1", "2=0"});
        else
            expected.push_back("2=1");
        EXPECT_EQ(port->lines, expected) << "mode " << mode;
    }
}

// The WDM back end without a device: every operation asks for one, and a
// port close has nothing to do.
TEST(WdmBackEnd, WithoutADeviceOnlyClosingSucceeds) {
    mv::testing::ScopedTestRoot root;
    mv::pvdrv::WdmPortDriver wdm;
    // Closing is a success even though nothing was opened, so clean-up may run after a failed
    // open.
    EXPECT_EQ(wdm.ClosePort(), PV_OK);
    EXPECT_EQ(wdm.CloseDevice(), PV_OK);
    EXPECT_EQ(wdm.OpenPort(0), PV_ERR_DEVICE);
    EXPECT_EQ(wdm.Command(1, 0), PV_ERR_DEVICE);
    LONG version = 5;
    EXPECT_EQ(wdm.GetVersion(&version), PV_ERR_DEVICE);
    // A failed GetVersion leaves the caller's value as it was.
    EXPECT_EQ(version, 5);
    EXPECT_EQ(wdm.Kind(), PortDriver::BackEndKind::KernelDriver);
    // No kernel host, no device interface: the open fails.
    EXPECT_EQ(wdm.OpenDevice(), PV_ERR_DEVICE);
}

}  // namespace
