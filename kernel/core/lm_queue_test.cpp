/*
 * Drives the request ring directly, without a device or interrupt handler, through its edge cases:
 * full, wrapped, without an array, and reset. Each test makes its own requests and queue, parks
 * requests with add and moves them along with markUsed and remove. The requests are declared
 * before the queue, so they outlive the pointers it holds.
 */
#include "kernel/core/lm_queue.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/driverkit/driver.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/pool.h"

using namespace mv::kernel;

namespace {

constexpr std::uint32_t kTag = mv::dk::pool_tag("QTst");

// Requests to park: the queue holds them by pointer only.
struct Requests {
    // The order of the members matters: the device is built on the driver and the file on the
    // device, and destruction runs the other way, requests first.
    mv::dk::DriverObject driver{"Q", mv::dk::services_registry_path("Q")};
    std::shared_ptr<mv::dk::Device> device =
        std::make_shared<mv::dk::Device>(driver, "\\Device\\Q", 0x22, 0);
    std::shared_ptr<mv::khost::FileObject> file =
        std::make_shared<mv::khost::FileObject>(1, device, 0, 0, 0);
    std::vector<std::unique_ptr<mv::dk::Irp>> irps;
    // The returned pointer stays valid while this struct lives, because the vector owns each
    // request through a unique_ptr and growing it moves only the owners.
    mv::dk::Irp* make() {
        auto r = std::make_shared<mv::khost::IoRequest>(mv::khost::Major::Read, file, 1, 1);
        irps.push_back(std::make_unique<mv::dk::Irp>(*device, r));
        return irps.back().get();
    }
};

TEST(Queue, AFullRingTellsNoneFilledFromAllFilled) {
    Requests req;
    Queue q;
    ASSERT_TRUE(q.Initialize(2, nullptr, kTag));
    std::uint8_t a[4], b[4];
    mv::dk::Irp* ra = req.make();
    mv::dk::Irp* rb = req.make();
    ASSERT_TRUE(q.add(a, 4, ra));
    ASSERT_TRUE(q.add(b, 4, rb));
    EXPECT_FALSE(q.add(a, 4, ra));  // full
    // Full and nothing filled: the head is being filled, nothing is done.
    EXPECT_EQ(q.getUnused(), &q.items[0]);
    EXPECT_EQ(q.getUsed(), nullptr);
    // A count below the length of 4 shows that getUsed reports the bytes done and not the bytes
    // asked for.
    q.getUnused()->done = 3;
    ASSERT_TRUE(q.markUsed());
    ASSERT_TRUE(q.markUsed());
    // Full and everything filled: nothing is left to fill.
    EXPECT_EQ(q.getUnused(), nullptr);
    EXPECT_FALSE(q.markUsed());
    EXPECT_EQ(q.getUsed(), ra);
    // getUsed has just written the item's done count here, so this check depends on the call
    // before it.
    EXPECT_EQ(ra->information(), 3u);
    ASSERT_TRUE(q.remove());
    EXPECT_EQ(q.getUsed(), rb);
    ASSERT_TRUE(q.remove());
    EXPECT_FALSE(q.remove());
    EXPECT_EQ(q.getUsed(), nullptr);
}

TEST(Queue, CancellingTheMiddleItemKeepsTheOthersInOrder) {
    Requests req;
    Queue q;
    ASSERT_TRUE(q.Initialize(4, nullptr, kTag));
    std::uint8_t buf[3][4];
    mv::dk::Irp* r[3];
    // Start past the ring's end, so the shift wraps.
    for (int i = 0; i < 3; ++i) q.add(buf[0], 4, req.make()), q.markUsed(), q.remove();
    // Three rounds of add, fill and remove have left head at 3 in a ring of 4, so these items lie
    // in slots 3, 0 and 1.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.add(buf[i], 4, r[i] = req.make()));
    ASSERT_TRUE(q.markUsed());  // the first is filled
    // Place 1 is behind the single filled item, so filled stays 1 while r[2] moves from slot 1 to
    // slot 0.
    EXPECT_TRUE(q.cancelingIrp(r[1]));
    EXPECT_FALSE(q.cancelingIrp(r[1]));
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(q.getUsed(), r[0]);
    EXPECT_EQ(q.getUnused()->request, r[2]);
    // Cancelling a filled one moves the fill position back with it.
    EXPECT_TRUE(q.cancelingIrp(r[0]));
    // The cancelled item was the filled one, so filled drops to 0 and r[2], now at the head in
    // slot 3, must not pass for filled.
    EXPECT_EQ(q.getUsed(), nullptr);
    EXPECT_EQ(q.getUnused()->request, r[2]);
}

TEST(Queue, WithoutItsArrayTheQueueIsAlwaysFull) {
    Requests req;
    Queue q;
    // Makes the allocation in Initialize fail, which leaves size and count both 0; add then sees a
    // full ring and never touches the null array.
    mv::dk::pool_fail_next(kTag, 1);
    EXPECT_FALSE(q.Initialize(8, nullptr, kTag));
    EXPECT_EQ(q.size, 0);
    std::uint8_t b[1];
    EXPECT_FALSE(q.add(b, 1, req.make()));
    EXPECT_EQ(q.getUnused(), nullptr);
    EXPECT_FALSE(q.markUsed());
    EXPECT_FALSE(q.remove());
}

TEST(Queue, ResetHandsBackEveryRequestItCanStillComplete) {
    Requests req;
    Queue q;
    ASSERT_TRUE(q.Initialize(8, nullptr, kTag));
    std::uint8_t b[1];
    mv::dk::Irp* kept = req.make();
    mv::dk::Irp* taken = req.make();
    auto routine = [](mv::dk::Device&, mv::dk::Irp*) {};
    kept->set_cancel_routine(routine);
    q.add(b, 1, kept);
    q.add(b, 1, taken);  // no routine: being cancelled, left to its routine
    // Marks the first item as filled, so the reset covers a filled item and an unfilled one
    // together.
    q.markUsed();
    std::vector<mv::dk::Irp*> orphans;
    q.reset(&orphans);
    EXPECT_EQ(orphans, std::vector<mv::dk::Irp*>{kept});
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.getUnused(), nullptr);
    q.Free();
    // No block may remain under the tag, which the queues of the other tests share.
    EXPECT_EQ(mv::dk::pool_blocks(kTag), 0u);
}

}  // namespace
