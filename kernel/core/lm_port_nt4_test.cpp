// What the NT4 driver's device does differently.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kernel/core/lm_port_device.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/testing/core_bench.h"
#include "platform/core/session_root.h"
#include "platform/testing/test_root.h"

using namespace mv::kernel;
using mv::kernel::testing::CoreBench;
using mv::khost::RequestPtr;
using mv::sim::serial::PortKind;
using mv::sim::serial::SerialAdapter;

namespace {

// Drives the NT4 flavour of the device through CoreBench against a simulated serial adapter, and
// checks what requests return and when they complete. One test follows control codes into the
// trace log, which this helper reads back whole; a log that cannot be opened reads as empty text.
// The other opens a second handle and checks that closing it takes only its own request along.
std::string debug_log() {
    std::ifstream in(mv::platform::session_path("log/debug.log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Nt4Device, RunsItsLineCodesThroughStartIoAndTracesThem) {
    mv::testing::ScopedTestRoot root;
    auto tracer = std::make_shared<mv::dk::Tracer>("LmDevice0");
    // trace() drops its text unless the tracer is connected, so this comes before the bench is
    // built and the first requests are traced.
    tracer->connect(true);
    CoreBench bench(Flavor::Nt4, PortKind::Adapter, 0x0C, tracer);
    // Open and close write no result; only the status tells.
    RequestPtr open = bench.control(LUMO_OPEN_PORT, {}, 4);
    EXPECT_EQ(open->status(), STATUS_SUCCESS);
    EXPECT_EQ(open->information(), 0u);
    // port_open_ is already set, so ImpPowerUp refuses. The NT4 flavour leaves the output word
    // unwritten even then.
    RequestPtr again = bench.control(LUMO_OPEN_PORT, {}, 4);
    EXPECT_EQ(again->status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(CoreBench::word_of(again), 0u);
    EXPECT_EQ(CoreBench::word_of(bench.control(LUMO_GET_VERSION, {}, 4)), kNt4DriverVersion);
    EXPECT_EQ(CoreBench::word_of(bench.control(LUMO_GET_VOLUME, {}, 4)), 16u * 65536 + 16);
    bench.run_ms(20);  // the device's reset after each open of the port
    RequestPtr unknown = bench.control(lumo_code(99), {}, 4);
    EXPECT_EQ(unknown->status(), STATUS_INVALID_DEVICE_REQUEST);
    // The delay-line commands are the device's own here.
    bench.control(LUMO_COMMAND, {123});
    bench.run_ms(5);
    // Code 123 lacks the 0x80 bit, so its single input byte is enough, and exactly one command has
    // to reach the adapter.
    std::vector<mv::sim::serial::ReceivedCommand> got;
    bench.adapter([&](SerialAdapter& a) { got = a.commands(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 123);
    // Two bytes are less than the four a volume word needs; the refusal is checked through the log
    // below.
    bench.control(LUMO_GET_VOLUME, {}, 2);
    std::string log = debug_log();
    for (const char* line : {"LmDevice0: Entering DeviceControl, IRP= ",
                             "LmDevice0: Entering StartIo, IRP= ", "LmDevice0: Undefined IOCTL",
                             "LmDevice0: DeviceControl LUMO_GET_VERSION returning 1000019",
                             "LmDevice0: DeviceControl LUMO_GET_VOLUME buffer too small",
                             "LmDevice0: ImpSoftwareReset 15"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Nt4Device, ASecondOpenAndItsCloseLeaveTheFirstOnesRequestsAlone) {
    mv::testing::ScopedTestRoot root;
    CoreBench bench(Flavor::Nt4, PortKind::Adapter, 0x04);
    ASSERT_TRUE(bench.open_port());
    RequestPtr read = bench.read(4000);
    RequestPtr event = bench.control(LUMO_EVENT, {}, 2);
    auto second = bench.open();
    RequestPtr theirs = bench.control(LUMO_EVENT, {}, 2, second);
    EXPECT_FALSE(read->completed());
    EXPECT_TRUE(bench.device().snapshot().port_open);
    bench.close(second);
    // Only the second one's request went with it.
    ASSERT_TRUE(theirs->completed());
    EXPECT_EQ(theirs->status(), STATUS_CANCELLED);
    EXPECT_FALSE(read->completed());
    EXPECT_FALSE(event->completed());
    EXPECT_TRUE(bench.device().snapshot().port_open);
    // 0x62 is below 0xE0 and lacks the 0x80 bit, so it goes to the event queue as a single byte.
    bench.adapter([](SerialAdapter& a) { a.raise_event(0x62); });
    // At 8000 bytes a second the 4000-byte read needs 500 ms, so 600 ms leaves room.
    bench.run_ms(600);
    ASSERT_TRUE(read->completed());
    EXPECT_EQ(read->status(), STATUS_SUCCESS);
    EXPECT_EQ(read->information(), 4000u);
    ASSERT_TRUE(event->completed());
    EXPECT_EQ(event->output()[0], 0x62);
    // The last close powers the port down; a request left is completed.
    RequestPtr left = bench.read(100);
    bench.close(bench.file());
    EXPECT_TRUE(left->completed());
    EXPECT_FALSE(bench.device().snapshot().port_open);
}

}  // namespace
