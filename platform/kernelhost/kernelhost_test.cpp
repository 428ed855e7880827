/*
 * Tests the kernel host from the single request up to the running process. The request and queue
 * tests work in memory on a shared fixture whose counter shows how often completions arrive. The
 * wire tests build packets, read them back, then damage them to see them refused. The last two
 * talk to a host program over real connections; they set the environment variable naming it before
 * the first call to the host and unset it at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/kernelhost/cancel_safe_queue.h"
#include "platform/kernelhost/device.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kernelhost/khost_wire.h"
#include "platform/testing/port_flood.h"
#include "platform/testing/test_root.h"

using namespace mv::khost;

namespace {

// Two open files on one device, so the queue tests can tell one file's requests from another's.
// The completion sink keeps a pointer to the fixture, which must therefore outlive the
// completions; the tests declare it first so that it is destroyed last.
struct Fixture {
    std::shared_ptr<Device> device =
        std::make_shared<Device>("\\Device\\T", Device::Sharing::Shared);
    std::shared_ptr<FileObject> file_a = std::make_shared<FileObject>(1, device, 0, 0, 0);
    std::shared_ptr<FileObject> file_b = std::make_shared<FileObject>(2, device, 0, 0, 0);
    std::atomic<int> completions{0};

    RequestPtr request(const std::shared_ptr<FileObject>& file) {
        auto r = std::make_shared<IoRequest>(Major::Read, file, 1, 1);
        r->set_completion_sink([this](IoRequest&) { ++completions; });
        return r;
    }
};

}  // namespace

TEST(IoRequest, CompletesOnceAndKeepsTheFirstStatus) {
    Fixture f;
    auto r = f.request(f.file_a);
    r->complete(STATUS_SUCCESS, 3);
    r->complete(STATUS_CANCELLED, 0);
    EXPECT_EQ(f.completions, 1);
    EXPECT_EQ(r->status(), STATUS_SUCCESS);
    EXPECT_EQ(r->information(), 3u);
}

TEST(CancelSafeQueue, CancelTakesAQueuedRequestOutAndCompletesIt) {
    Fixture f;
    CancelSafeQueue q;
    auto a = f.request(f.file_a), b = f.request(f.file_b), c = f.request(f.file_a);
    ASSERT_TRUE(q.insert(a));
    ASSERT_TRUE(q.insert(b));
    ASSERT_TRUE(q.insert(c));
    // b sits in the middle, so its removal must leave a before c. The cancel routine runs inside
    // cancel(), which is why the status can be checked straight away.
    b->cancel();
    EXPECT_EQ(b->status(), STATUS_CANCELLED);
    EXPECT_EQ(q.size(), 2u);
    // The others stay in order.
    EXPECT_EQ(q.remove_next(), a);
    EXPECT_EQ(q.remove_next(), c);
    EXPECT_EQ(q.remove_next(), nullptr);
    // Taken out, a request is the device's: cancelling it does nothing.
    a->cancel();
    EXPECT_FALSE(a->completed());
}

TEST(CancelSafeQueue, RequestCancelledBeforeItIsQueuedCompletesAtOnce) {
    Fixture f;
    CancelSafeQueue q;
    auto r = f.request(f.file_a);
    // No routine is set yet, so this just marks the request; insert() then refuses it and
    // completes it itself.
    r->cancel();
    EXPECT_FALSE(q.insert(r));
    EXPECT_EQ(r->status(), STATUS_CANCELLED);
    EXPECT_EQ(q.size(), 0u);
}

TEST(CancelSafeQueue, FlushOfOneFileLeavesTheOthers) {
    Fixture f;
    CancelSafeQueue q;
    auto a = f.request(f.file_a), b = f.request(f.file_b);
    q.insert(a);
    q.insert(b);
    q.flush(f.file_a.get(), STATUS_CANCELLED);
    EXPECT_EQ(a->status(), STATUS_CANCELLED);
    EXPECT_FALSE(b->completed());
    EXPECT_EQ(q.remove_next_of(f.file_b.get()), b);
}

TEST(CancelSafeQueue, CancelRacingTheDeviceCompletesEachRequestOnce) {
    Fixture f;
    CancelSafeQueue q;
    std::vector<RequestPtr> requests;
    // Built in full before the thread starts, as both threads then walk the vector without a lock.
    for (int i = 0; i < 2000; ++i) requests.push_back(f.request(f.file_a));
    std::thread device([&] {
        for (size_t done = 0; done < requests.size();) {
            if (RequestPtr r = q.remove_next()) r->complete(STATUS_SUCCESS);
            // Counts completions rather than removals, because a request that cancel() finishes
            // never comes out of remove_next(). A request nobody completed would keep this loop,
            // and so the join, from ending.
            done = static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                     [](auto& r) { return r->completed(); }));
        }
    });
    for (auto& r : requests) {
        q.insert(r);
        r->cancel();
    }
    device.join();
    // Both sides have left complete() by now, so the count is final: a request went either to the
    // device or to the cancel routine.
    EXPECT_EQ(f.completions, 2000);
}

TEST(Wire, NodeRecordsRoundTripAndLiesAreRefused) {
    wire::NodeInfo node;
    node.node_id = 7;
    node.setup_class = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    node.instance_id = "USB\\VID_0BEF&PID_0005\\0001";
    node.description = "adapter";
    node.hardware_ids = {"USB\\VID_0BEF&PID_0005&REV_0100", "USB\\VID_0BEF&PID_0005"};
    node.interfaces = {{node.setup_class, "\\\\?\\usb#x"}};
    wire::PacketWriter w(wire::Type::EnumerateReply, 0);
    wire::put_node(w, node);
    std::vector<std::uint8_t> packet = w.finish();
    wire::PacketReader r(packet.data(), packet.size());
    wire::Header h{};
    ASSERT_TRUE(r.header(h));
    wire::NodeInfo back;
    ASSERT_TRUE(wire::get_node(r, back));
    EXPECT_EQ(back.instance_id, node.instance_id);
    EXPECT_EQ(back.hardware_ids, node.hardware_ids);
    ASSERT_EQ(back.interfaces.size(), 1u);
    EXPECT_EQ(back.interfaces[0].path, "\\\\?\\usb#x");
    EXPECT_EQ(r.left(), 0u);
    // Every cut of the packet is refused, never read past.
    for (size_t cut = sizeof(wire::Header); cut < packet.size(); ++cut) {
        wire::PacketReader part(packet.data(), cut);
        // Skips the header as plain bytes, since header() would already refuse a cut packet for
        // its size field and get_node() would go untested.
        part.bytes(&h, sizeof h);
        EXPECT_FALSE(wire::get_node(part, back)) << cut;
    }
    // A size field that disagrees with the packet is refused.
    packet[0] ^= 1;
    wire::PacketReader bad(packet.data(), packet.size());
    EXPECT_FALSE(bad.header(h));
}

TEST(Wire, ControlArgumentsMustBeWhole) {
    std::string joined = wire::join_arguments({"usbsim", "ring", "2000,4000"});
    auto back = wire::split_arguments(joined, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[2], "2000,4000");
    // The count given beside the text must match exactly: three arguments read as four or as two
    // are refused. Dropping the last byte leaves the third one without its end, which is refused
    // too.
    EXPECT_FALSE(wire::split_arguments(joined, 4));
    EXPECT_FALSE(wire::split_arguments(joined, 2));
    EXPECT_FALSE(wire::split_arguments(joined.substr(0, joined.size() - 1), 3));
}

namespace {

// Sends one packet on a fresh connection; answers whether the host then
// ended the connection (and sent nothing).
bool host_drops(const std::vector<std::uint8_t>& packet) {
    int fd = connect_host(true);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(send_packet(fd, packet));
    std::vector<std::uint8_t> reply;
    // Any packet that arrives counts as not dropped, even one that reports an error.
    bool dropped = !recv_packet(fd, reply, 10000);
    close_host_socket(fd);
    return dropped;
}

}  // namespace

TEST(KernelHost, DropsAClientThatSendsNonsenseAndServesTheNext) {
    mv::testing::ScopedTestRoot root;
    // A host of this layer alone: the one with the device I/O test devices.
    setenv("MERVANTO_KHOST", (mv::testing::program_dir() + "/mvkhost_testdevs").c_str(), 1);
    std::vector<std::uint8_t> lying = wire::PacketWriter(wire::Type::Enumerate, 0).finish();
    lying[0] += 4;  // the size field says more than the packet holds
    // A well-formed request, but sent before anything was opened on the connection.
    std::vector<std::uint8_t> early_read =
        wire::PacketWriter(wire::Type::Read, 1).record(wire::TransferRecord{65, 1}).finish();
    wire::PacketWriter control(wire::Type::Control, 0);
    control.record(wire::ControlRecord{2, 4}).bytes("ab\0c", 4);  // two arguments, one ends
    wire::PacketWriter open(wire::Type::Open, 0);
    open.record(wire::OpenRecord{0, 0, 3, 0, 5000, 0});  // a name longer than it sends
    std::vector<std::uint8_t> tiny = {1, 2, 3};
    for (const auto& packet : {lying, early_read, control.finish(), open.finish(), tiny})
        EXPECT_TRUE(host_drops(packet));
    ControlResult pid = host_control({"host", "pid"});
    EXPECT_EQ(pid.error, 0u);
    EXPECT_FALSE(pid.text.empty());
    // A whole request with an unknown verb gets an error reply, unlike the malformed packets
    // above, which get no answer.
    EXPECT_EQ(host_control({"nosuchverb"}).error, ERROR_INVALID_FUNCTION);
    unsetenv("MERVANTO_KHOST");
}

namespace {

// Open descriptors of a process.
int open_descriptors(const std::string& pid) {
    // An unreadable directory sets ec and leaves the count at 0.
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

}  // namespace

// Connections that never speak hold no more than the host's bounds: those
// beyond what one process may have are refused at once, the others dropped
// once they have stalled, and another process is served all the while.
TEST(KernelHost, AFloodOfSilentConnectionsIsBoundedAndDropped) {
    mv::testing::ScopedTestRoot root;
    setenv("MERVANTO_KHOST", (mv::testing::program_dir() + "/mvkhost_testdevs").c_str(), 1);
    ControlResult host = host_control({"host", "pid"});
    ASSERT_EQ(host.error, 0u);
    const int before = open_descriptors(host.text);
    std::vector<int> flood;
    // 200 is past the 128 connections one process may hold, so 200 - 128 = 72 must be refused.
    for (int i = 0; i < 200; ++i) {
        int fd = connect_host(false);
        ASSERT_GE(fd, 0) << i;
        flood.push_back(fd);
    }
    auto count_ended = [&] { return mv::testing::count_ended(flood); };
    // The process's share is served; the rest is refused.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count_ended() < 72 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(count_ended(), 72);
    EXPECT_LE(open_descriptors(host.text) - before, 128 + 2);
    // Another process is served meanwhile.
    pid_t other = mv::testing::start_child([] {
        return host_control({"host", "pid"}).error == 0 ? 0 : 1;
    });
    EXPECT_EQ(mv::testing::wait_child(other), 0);
    // The silent ones are dropped once they have stalled.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (count_ended() < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count_ended(), 200);
    // Kept open until here, so that the ends counted above came from the host.
    for (int fd : flood) close_host_socket(fd);
    // Answered only if the dropped connections were given back to this process's share.
    EXPECT_EQ(host_control({"host", "pid"}).error, 0u);
    unsetenv("MERVANTO_KHOST");
}
