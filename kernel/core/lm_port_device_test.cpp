/*
 * Sends control requests to the port device core over a simulated serial adapter and checks what
 * comes back: status, byte count, delivered bytes and the log of the line. Requests that wait for
 * the device stay pending until the adapter raises something and run_ms lets simulated time pass,
 * so the tests queue first, raise next, run, and only then look at the request. Each test builds
 * its own bench, and where a table is walked with a fresh bench per row, no state leaks between
 * rows. Tests that need the line open the port first, as a closed port refuses them.
 */
#include "kernel/core/lm_port_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "kernel/core/lumo_codes.h"
#include "kernel/core/volume_table.h"
#include "kernel/testing/core_bench.h"
#include "platform/testing/test_root.h"

using namespace mv::kernel;
using mv::kernel::testing::CoreBench;
using mv::khost::RequestPtr;
using mv::sim::serial::PortKind;
using mv::sim::serial::SerialAdapter;

namespace {

// Takes only the first information() bytes, so an answer of one byte in a 257-byte buffer compares
// equal to a one-byte expectation. The count must not exceed the output's size, or the range would
// run past its end.
std::vector<std::uint8_t> bytes_of(const RequestPtr& r) {
    return {r->output().begin(), r->output().begin() + static_cast<long>(r->information())};
}

// The members are built in this order and destroyed in reverse, so the test root outlives the
// bench. The port stays closed here; a test that needs the line opens it itself.
struct Fixture {
    mv::testing::ScopedTestRoot root;
    CoreBench bench;
    explicit Fixture(Flavor flavor = Flavor::Wdm, PortKind kind = PortKind::Adapter)
        : bench(flavor, kind) {}
};

TEST(UartProtocol, PowerUpAnswersWhatTheUartIs) {
    // The two results are those of two power-ups in a row with no power-down between them. An
    // adapter gives 0 and then kPortOpenAlready, while a 16450 gives kPortNoFifo twice, because a
    // refused power-up does not leave the port open.
    struct Case {
        PortKind kind;
        LONG first, second;
    };
    const Case cases[] = {
        {PortKind::Adapter, 0, kPortOpenAlready},
        {PortKind::Bare, 0, kPortOpenAlready},
        {PortKind::Uart16450, kPortNoFifo, kPortNoFifo},
        {PortKind::Empty, kPortNoUart, kPortNoUart},
    };
    for (const Case& c : cases) {
        Fixture f(Flavor::Wdm, c.kind);
        // A power-down before the first power-up is refused, and the power-up after it must still
        // give its normal answer.
        EXPECT_EQ(f.bench.device().ImpPowerDown(), kPortNotOpen);
        EXPECT_EQ(f.bench.device().ImpPowerUp(), c.first) << static_cast<int>(c.kind);
        EXPECT_EQ(f.bench.device().ImpPowerUp(), c.second);
        // The open code writes the result and fails on any but 0.
        RequestPtr r = f.bench.control(LUMO_OPEN_PORT, {}, 4);
        // By now the port is either open already or cannot be opened, so the result is other than
        // 0 in all four rows and the request fails in each.
        EXPECT_EQ(r->status(), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(r->information(), 0u);
        // Power-down succeeds only where the first power-up returned 0. The failed attempts since
        // then must not have closed that port or opened another.
        EXPECT_EQ(f.bench.device().ImpPowerDown(), c.first == 0 ? 0 : kPortNotOpen);
    }
}

TEST(UartProtocol, CommandsGoOutFramedByABreak) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // The wire column lists what follows the BREAK, in hex. 0x95 has bit 7 set, so its 03 is sent
    // between the code and the closing 00; 0x15 has bit 7 clear, so the 07 behind it is dropped.
    struct Case {
        std::vector<std::uint8_t> input;
        std::vector<std::string> wire;
    };
    const Case cases[] = {
        {{0x95, 0x03}, {"FF", "10", "95", "03", "00"}},
        {{0x15}, {"FF", "10", "15", "00"}},
        {{0x15, 0x07}, {"FF", "10", "15", "00"}},  // no parameter byte without bit 7
        {{0x05}, {"FF", "10", "05", "00"}},
    };
    for (const Case& c : cases) {
        // Without this, entries from opening the port or from the previous row would stand at the
        // front, and the fixed positions below would be wrong.
        f.bench.clear_line_log();
        RequestPtr r = f.bench.control(LUMO_COMMAND, c.input);
        EXPECT_EQ(r->status(), STATUS_SUCCESS);
        f.bench.run_ms(2);
        std::vector<std::string> log = f.bench.line_log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "B");  // the two zeros vanish in the BREAK
        EXPECT_EQ(log[1], "b");
        EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.begin() + 2 + c.wire.size()),
                  c.wire);
    }
    std::vector<mv::sim::serial::ReceivedCommand> got;
    f.bench.adapter([&](SerialAdapter& a) { got = a.commands(); });
    // The adapter's own decoding must agree with the log: one command for each row, none lost or
    // split, with the parameter kept apart from the code.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, 0x95);
    EXPECT_EQ(got[0].parameter, 3);
    EXPECT_FALSE(got[3].has_parameter);
}

// The closed-port check has to come first, before open_port, since the same command is accepted
// afterwards.
TEST(UartProtocol, CommandsThatAreRefusedOrKeptInTheDriver) {
    Fixture f;
    // Port closed: powered off, whatever the command.
    EXPECT_EQ(f.bench.control(LUMO_COMMAND, {0x15})->status(), STATUS_DEVICE_POWERED_OFF);
    ASSERT_TRUE(f.bench.open_port());
    // Bit 7 of 0x85 asks for a parameter byte, but the input holds the code alone.
    EXPECT_EQ(f.bench.control(LUMO_COMMAND, {0x85})->status(), STATUS_BUFFER_TOO_SMALL);
    // An empty input gives two different errors: too small when an output buffer comes with the
    // request, invalid parameter when no output length is given.
    EXPECT_EQ(f.bench.control(LUMO_COMMAND, {}, 4)->status(), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(f.bench.control(LUMO_COMMAND, {})->status(), STATUS_INVALID_PARAMETER);
    // A-law on and off, and (WDM) the delay line: nothing on the line.
    f.bench.clear_line_log();
    // 6 switches A-law on and 123 the delay line. Both succeed without reaching the adapter, and
    // the snapshot below shows their effect.
    for (std::uint8_t c : {6, 123})
        EXPECT_EQ(f.bench.control(LUMO_COMMAND, {c})->status(), STATUS_SUCCESS);
    // Time passes before the log is read, so a byte that was queued and sent late would still show
    // up.
    f.bench.run_ms(2);
    EXPECT_TRUE(f.bench.line_log().empty());
    EXPECT_TRUE(f.bench.device().snapshot().alaw);
    EXPECT_TRUE(f.bench.device().snapshot().delay_on);
    // The device's reset (event 0x7F) ends the A-law mode.
    f.bench.control(LUMO_RESET);
    // The mode ends when the device's event arrives, not when the request returns, so the line
    // needs time for the exchange.
    f.bench.run_ms(20);
    EXPECT_FALSE(f.bench.device().snapshot().alaw);
    // 107 undoes 123. It too is handled in the driver, so the flag is clear without any time being
    // run.
    f.bench.control(LUMO_COMMAND, {107});
    EXPECT_FALSE(f.bench.device().snapshot().delay_on);
}

TEST(UartProtocol, EventsFillTheirRequests) {
    // The control code picks the queue, short or long events, and the length decides how much
    // fits. Event 0xC1 with parameter 5 fills a 2-byte buffer with both bytes; a 1-byte buffer
    // gets the code alone, and the request still succeeds.
    struct Case {
        const char* what;
        std::function<void(SerialAdapter&)> raise;
        DWORD request;  // the queue
        DWORD length;   // the request's buffer
        std::vector<std::uint8_t> expected;
    };
    // The payload runs from 0 to 254. With its code in front it makes 256 bytes, one less than the
    // 257-byte buffer, so nothing is cut off.
    std::vector<std::uint8_t> long_payload(255);
    std::iota(long_payload.begin(), long_payload.end(), 0);
    std::vector<std::uint8_t> long_expected = {0xE0};
    long_expected.insert(long_expected.end(), long_payload.begin(), long_payload.end());
    const Case cases[] = {
        {"short", [](SerialAdapter& a) { a.raise_event(0x62); }, LUMO_EVENT, 2, {0x62}},
        {"with parameter",
         [](SerialAdapter& a) { a.raise_event(0xC1, 0x05); },
         LUMO_EVENT,
         2,
         {0xC1, 0x05}},
        {"parameter without room",
         [](SerialAdapter& a) { a.raise_event(0xC1, 0x05); },
         LUMO_EVENT,
         1,
         {0xC1}},
        {"long of five",
         [](SerialAdapter& a) {
             a.raise_long_event(0xE1, {1, 2, 3, 4, 5});
         },
         LUMO_LONG_EVENT,
         257,
         {0xE1, 1, 2, 3, 4, 5}},
        {"long of none",
         [](SerialAdapter& a) { a.raise_long_event(0xE2, {}); },
         LUMO_LONG_EVENT,
         257,
         {0xE2}},
        {"long of 255", [&](SerialAdapter& a) { a.raise_long_event(0xE0, long_payload); },
         LUMO_LONG_EVENT, 257, long_expected},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.bench.open_port());
        RequestPtr r = f.bench.control(c.request, {}, c.length);
        // The request has to be pending here, otherwise its completion below would not prove that
        // the event caused it.
        EXPECT_FALSE(r->completed());
        f.bench.adapter(c.raise);
        // One wait serves all rows, so it must be long enough for the 256 bytes of the longest
        // event.
        f.bench.run_ms(60);
        ASSERT_TRUE(r->completed()) << c.what;
        EXPECT_EQ(r->status(), STATUS_SUCCESS);
        EXPECT_EQ(bytes_of(r), c.expected) << c.what;
    }
}

TEST(UartProtocol, AnExchangeWithoutItsAnswerEndsWithoutAnEventAndTheNextOneComes) {
    // The amount says how strong the fault is. 20 units of junk use up the wait for the answer, so
    // the event is lost; the 5 units at the end of the test leave the answer inside the wait.
    struct Case {
        mv::sim::serial::Fault fault;
        int amount;
    };
    const Case cases[] = {{mv::sim::serial::Fault::Junk, 20},
                          {mv::sim::serial::Fault::NoAnswer, 0},
                          {mv::sim::serial::Fault::LateAnswer, 30}};
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.bench.open_port());
        // This one request serves both events. The failed exchange must neither complete it nor
        // take it off the queue, so that the next event can fill it.
        RequestPtr first = f.bench.control(LUMO_EVENT, {}, 2);
        f.bench.adapter([&](SerialAdapter& a) {
            // The fault is armed before the event is raised, so it strikes the exchange of 0x63
            // and not that of 0x62.
            a.arm_fault(c.fault, c.amount);
            a.raise_event(0x63);
        });
        f.bench.run_ms(20);
        EXPECT_FALSE(first->completed()) << static_cast<int>(c.fault);
        f.bench.adapter([](SerialAdapter& a) { a.raise_event(0x62); });
        f.bench.run_ms(20);
        ASSERT_TRUE(first->completed());
        // The answer is 0x62 alone: 0x63 is gone for good and does not turn up later, not even
        // when its answer was merely late.
        EXPECT_EQ(bytes_of(first), std::vector<std::uint8_t>{0x62});
    }
    // Junk that leaves the answer within the wait's 20 character times is
    // skipped.
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    RequestPtr r = f.bench.control(LUMO_EVENT, {}, 2);
    f.bench.adapter([](SerialAdapter& a) {
        a.arm_fault(mv::sim::serial::Fault::Junk, 5);
        a.raise_event(0x63);
    });
    f.bench.run_ms(20);
    ASSERT_TRUE(r->completed());
    EXPECT_EQ(bytes_of(r), std::vector<std::uint8_t>{0x63});
}

TEST(UartProtocol, TheDevicesQueriesAndCallProgressComeBackAsEvents) {
    // A reply starts with the event's code. Codes 192 to 205 in the rows bring one parameter byte,
    // 106 and 109 come alone, and 226 and 227 are long events with their payload behind them.
    struct Case {
        std::vector<std::uint8_t> command;
        // The detection rows need far more time than the plain queries: 3100 ms for the dial-tone
        // timeout against 20 ms for a status reply.
        double wait_ms;
        std::vector<std::uint8_t> reply;  // the event (and its parameter), or the long event
        DWORD queue;
    };
    const Case cases[] = {
        {{1}, 20, {192, 0}, LUMO_EVENT},
        {{17}, 20, {193, 0x25}, LUMO_EVENT},
        {{8}, 20, {200, 0x04}, LUMO_EVENT},   // on hook
        {{24}, 20, {201, 0x18}, LUMO_EVENT},  // no headset
        {{40}, 20, {202, 0x40}, LUMO_EVENT},
        {{88}, 20, {205, 0x88}, LUMO_EVENT},
        {{33}, 30, {226, 0x8F, 0x89, 0xF0, 0x0F, 0x05, 0, 0, 0}, LUMO_LONG_EVENT},
        {{49}, 30, {227, 'L', 'M', '-', '1', '0', '0', '0', '0', '1', '2', '3'}, LUMO_LONG_EVENT},
        // Dial-tone detection with the line free times out; after dialling
        // the call's progress comes (ringback).
        {{140, 28}, 3100, {106}, LUMO_EVENT},
        {{140, 31}, 1600, {109}, LUMO_EVENT},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.bench.open_port());
        // The request is queued before the command goes out, so the reply finds a buffer waiting.
        // 257 bytes are enough for either kind of event.
        RequestPtr r = f.bench.control(c.queue, {}, 257);
        f.bench.control(LUMO_COMMAND, c.command);
        f.bench.run_ms(c.wait_ms);
        ASSERT_TRUE(r->completed()) << int(c.command[0]);
        std::vector<std::uint8_t> got = bytes_of(r);
        EXPECT_EQ(got, c.reply) << int(c.command[0]);
    }
    // With the line taken, dial tone is found.
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // The line must be taken before detection starts. The same command 140 with 28 then ends in
    // event 104 within 320 ms instead of 106 after the timeout.
    f.bench.control(LUMO_COMMAND, {26});
    RequestPtr r = f.bench.control(LUMO_EVENT, {}, 2);
    f.bench.control(LUMO_COMMAND, {140, 28});
    f.bench.run_ms(320);
    ASSERT_TRUE(r->completed());
    EXPECT_EQ(bytes_of(r), std::vector<std::uint8_t>{104});
}

// The event queue holds eight requests. One more completes at once with an error, and the eight
// that wait are not disturbed.
TEST(RequestQueues, ANinthEventRequestIsRefused) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    std::vector<RequestPtr> events;
    for (int i = 0; i < 8; ++i) events.push_back(f.bench.control(LUMO_EVENT, {}, 2));
    RequestPtr ninth = f.bench.control(LUMO_EVENT, {}, 2);
    EXPECT_EQ(ninth->status(), STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(ninth->information(), 0u);
    for (auto& e : events) EXPECT_FALSE(e->completed());
    // Filled in order.
    f.bench.adapter([](SerialAdapter& a) {
        // Two events raised together must go to the two oldest requests, one each, which leaves
        // the third still pending.
        a.raise_event(0x62);
        a.raise_event(0x63);
    });
    f.bench.run_ms(30);
    EXPECT_EQ(bytes_of(events[0]), std::vector<std::uint8_t>{0x62});
    EXPECT_EQ(bytes_of(events[1]), std::vector<std::uint8_t>{0x63});
    EXPECT_FALSE(events[2]->completed());
}

TEST(RequestQueues, ResetExThreeCancelsTheAudioAndKeepsTheEvents) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // Level 3 differs from the 16 that the reset sets, so the check at the end can tell that the
    // reset changed both directions.
    f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | kTransmitBit | 3);
    // 160000 bytes are far more than 5 ms can move, so the read and the write are both unfinished
    // when the reset comes.
    RequestPtr rd = f.bench.control(LUMO_READ, {}, 160000);
    RequestPtr wr = f.bench.control(LUMO_WRITE, std::vector<std::uint8_t>(160000, 0x11));
    RequestPtr ev = f.bench.control(LUMO_EVENT, {}, 2);
    f.bench.run_ms(5);
    RequestPtr reset = f.bench.control_word(LUMO_RESET_EX, 3);
    EXPECT_EQ(reset->status(), STATUS_SUCCESS);
    for (const RequestPtr& r : {rd, wr}) {
        ASSERT_TRUE(r->completed());
        EXPECT_EQ(r->status(), STATUS_CANCELLED);
        // A cancelled audio request reports no bytes, although time has run while it was queued.
        EXPECT_EQ(r->information(), 0u);
    }
    EXPECT_FALSE(ev->completed());
    RequestPtr volume = f.bench.control(LUMO_GET_VOLUME, {}, 4);
    // The receive level is in the upper 16 bits and the transmit level in the lower, so 16 for
    // both reads as 1048592.
    EXPECT_EQ(CoreBench::word_of(volume), 16u * 65536 + 16);
}

TEST(RequestQueues, CancellingTheMiddleReadLeavesTheOthersInOrder) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // Level 16 passes received bytes unchanged; another level would break the counter that the
    // last check relies on.
    f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | 16);
    f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
    f.bench.run_ms(5);
    RequestPtr a = f.bench.read(80), b = f.bench.read(80), c = f.bench.read(80);
    // The request is cancelled while it waits behind the first read. It must complete at once,
    // before any more time runs.
    b->cancel();
    ASSERT_TRUE(b->completed());
    EXPECT_EQ(b->status(), STATUS_CANCELLED);
    f.bench.run_ms(40);
    ASSERT_TRUE(a->completed() && c->completed());
    std::vector<std::uint8_t> first = bytes_of(a), third = bytes_of(c);
    ASSERT_EQ(first.size(), 80u);
    ASSERT_EQ(third.size(), 80u);
    // The third continues the counter where the first stopped.
    EXPECT_EQ(third.front(), static_cast<std::uint8_t>(first.back() + 1));
}

TEST(RequestQueues, ControlCodesCheckTheirBuffers) {
    struct Case {
        const char* what;
        DWORD code;
        std::vector<std::uint8_t> input;
        DWORD output;
        NTSTATUS status;
        ULONG_PTR count;
    };
    // Words are little-endian with the level in the low byte and the direction in the top one.
    // {33, 0, 0, 3} names a direction but a level too high, and {16, 0, 0, 0} has a good level but
    // no direction. A missing buffer is an invalid parameter for the version and volume codes,
    // while one that is present but short is too small.
    const Case cases[] = {
        {"version", LUMO_GET_VERSION, {}, 4, STATUS_SUCCESS, 4},
        {"version, no buffer", LUMO_GET_VERSION, {}, 0, STATUS_INVALID_PARAMETER, 0},
        {"version, small", LUMO_GET_VERSION, {}, 3, STATUS_BUFFER_TOO_SMALL, 0},
        {"set volume, small", LUMO_SET_VOLUME, {16, 0, 0}, 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"set volume, no buffer", LUMO_SET_VOLUME, {}, 0, STATUS_INVALID_PARAMETER, 0},
        {"set volume 33", LUMO_SET_VOLUME, {33, 0, 0, 3}, 0, STATUS_INVALID_PARAMETER, 0},
        {"set volume, no direction",
         LUMO_SET_VOLUME,
         {16, 0, 0, 0},
         0,
         STATUS_INVALID_PARAMETER,
         0},
        {"flow, no direction", LUMO_FLOW_CONTROL, {1, 0, 0, 0}, 0, STATUS_INVALID_PARAMETER, 0},
        {"get volume, small", LUMO_GET_VOLUME, {}, 2, STATUS_BUFFER_TOO_SMALL, 0},
        {"reset ex, small", LUMO_RESET_EX, {3}, 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"set flag, short", LUMO_SET_FLAG, {1}, 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"get flag, no input", LUMO_GET_FLAG, {}, 1, STATUS_BUFFER_TOO_SMALL, 0},
        {"get flag, no output", LUMO_GET_FLAG, {6}, 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"get flag", LUMO_GET_FLAG, {6}, 1, STATUS_SUCCESS, 1},
        {"nop", LUMO_NOP1, {}, 0, STATUS_SUCCESS, 0},
        {"read of nothing", LUMO_READ, {}, 0, STATUS_SUCCESS, 0},
        {"write of nothing", LUMO_WRITE, {}, 0, STATUS_SUCCESS, 0},
        {"unknown", lumo_code(99), {}, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
    };
    // All rows share this open port, so a row that changed the device's state would affect the
    // rows after it.
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    for (const Case& c : cases) {
        RequestPtr r = f.bench.control(c.code, c.input, c.output);
        // No time is run in this loop: these codes must finish inside the call, also the read and
        // the write of zero bytes.
        ASSERT_TRUE(r->completed()) << c.what;
        EXPECT_EQ(r->status(), c.status) << c.what;
        EXPECT_EQ(r->information(), c.count) << c.what;
    }
    EXPECT_EQ(CoreBench::word_of(f.bench.control(LUMO_GET_VERSION, {}, 4)), kWdmDriverVersion);
    // Set 8 and 12, read back as one word; a refused level changes nothing.
    f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | 8);
    // Each direction is set on its own, so this call must keep the 8 set for receiving. The word
    // then reads 8 * 65536 + 12 = 524300.
    f.bench.control_word(LUMO_SET_VOLUME, kTransmitBit | 12);
    f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | kTransmitBit | 33);
    EXPECT_EQ(CoreBench::word_of(f.bench.control(LUMO_GET_VOLUME, {}, 4)), 8u * 65536 + 12);
    f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | kTransmitBit | 16);
    EXPECT_EQ(CoreBench::word_of(f.bench.control(LUMO_GET_VOLUME, {}, 4)), 16u * 65536 + 16);
    // The line codes need the port.
    f.bench.control(LUMO_CLOSE_PORT, {}, 4);
    // Two input bytes and one output byte satisfy both flag codes, so the closed port is the only
    // reason left for refusing them.
    for (DWORD code : {LUMO_RESET, LUMO_SET_FLAG, LUMO_GET_FLAG})
        EXPECT_EQ(f.bench.control(code, {1, 1}, 1)->status(), STATUS_DEVICE_POWERED_OFF);
}

// The bench's first file is closed, then another is opened and closed, so no client is left when
// the request arrives through the closed file. It is refused with the same status as a full queue.
TEST(RequestQueues, WithoutAClientOpenTheWdmDeviceTakesNoRequests) {
    Fixture f;
    f.bench.close(f.bench.file());
    auto other = f.bench.open();
    f.bench.close(other);
    EXPECT_EQ(f.bench.control(LUMO_EVENT, {}, 2, other)->status(), STATUS_NO_MORE_ENTRIES);
}

TEST(AudioSettings, ReceivedAudioPassesTheVolumeAndTheAlawMode) {
    struct Case {
        const char* what;
        DWORD level;
        bool alaw;
        // Maps a byte from the line to the byte the reader must get.
        std::function<std::uint8_t(std::uint8_t)> expected;
    };
    // Level 8 uses table 7, so the index is the level less one. Level 0 would have no table and
    // gives constant silence instead: 0xFF, or in A-law 0xFF ^ 0x2A = 0xD5.
    const Case cases[] = {
        {"unity", 16, false, [](std::uint8_t b) { return b; }},
        {"half", 8, false, [](std::uint8_t b) { return gVolumes[7][b]; }},
        {"silence", 0, false, [](std::uint8_t) { return std::uint8_t{0xFF}; }},
        {"silence in A-law", 0, true, [](std::uint8_t) { return std::uint8_t{0xD5}; }},
        {"A-law", 16, true, [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x2A); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.bench.open_port());
        f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | c.level);
        if (c.alaw) f.bench.control(LUMO_COMMAND, {6});
        f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
        f.bench.run_ms(5);
        // 256 bytes are one full turn of the counter, so the mapping is tested on every byte
        // value.
        RequestPtr r = f.bench.read(256);
        f.bench.run_ms(60);
        ASSERT_TRUE(r->completed()) << c.what;
        std::vector<std::uint8_t> got = bytes_of(r);
        ASSERT_EQ(got.size(), 256u);
        // The counter's bytes, whichever it started from.
        std::uint8_t start = 0;
        // Finds the counter value whose mapped byte, and that of its successor, match the first
        // two received. The last match wins. In the silent rows every value matches and 255 is
        // kept, which does no harm because all values map to the same byte there.
        for (int s = 0; s < 256; ++s)
            if (c.expected(static_cast<std::uint8_t>(s)) == got[0] &&
                c.expected(static_cast<std::uint8_t>(s + 1)) == got[1])
                start = static_cast<std::uint8_t>(s);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(got[i], c.expected(static_cast<std::uint8_t>(start + i)))
                << c.what << " " << i;
    }
}

TEST(AudioSettings, TransmittedAudioPassesTheVolumeAndTheAlawModeAndStopsWithTheFlow) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // The samples run from 0x20 to 0x83, all different, so a byte lost or swapped on the way would
    // show.
    std::vector<std::uint8_t> samples(100);
    std::iota(samples.begin(), samples.end(), 0x20);
    // Fetches what the adapter has heard since the last call. A call whose result is dropped
    // clears away earlier bytes, which keeps the counts of 100 below exact.
    auto heard = [&] {
        std::vector<std::uint8_t> h;
        f.bench.adapter([&](SerialAdapter& a) { h = a.take_heard(); });
        return h;
    };
    heard();
    f.bench.control_word(LUMO_SET_VOLUME, kTransmitBit | 8);
    RequestPtr w = f.bench.control(LUMO_WRITE, samples);
    f.bench.run_ms(30);
    ASSERT_TRUE(w->completed());
    EXPECT_EQ(w->information(), 100u);
    std::vector<std::uint8_t> h = heard();
    ASSERT_EQ(h.size(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(h[i], gVolumes[7][samples[i]]);
    // Flow off: nothing is sent and the write stays where it is.
    f.bench.control_word(LUMO_FLOW_CONTROL, kTransmitBit | 0);
    RequestPtr held = f.bench.control(LUMO_WRITE, samples);
    f.bench.run_ms(30);
    EXPECT_FALSE(held->completed());
    EXPECT_TRUE(heard().empty());
    // The held write goes out once the flow is on again, without being issued a second time.
    f.bench.control_word(LUMO_FLOW_CONTROL, kTransmitBit | 1);
    f.bench.run_ms(30);
    EXPECT_TRUE(held->completed());
    // Drops the 100 bytes of the held write, so that the last count covers the A-law write alone.
    heard();
    // A-law at level 0: the line gets 0xD5.
    f.bench.control(LUMO_COMMAND, {6});
    f.bench.control_word(LUMO_SET_VOLUME, kTransmitBit | 0);
    f.bench.control(LUMO_WRITE, samples);
    f.bench.run_ms(30);
    h = heard();
    ASSERT_EQ(h.size(), 100u);
    EXPECT_TRUE(std::all_of(h.begin(), h.end(), [](std::uint8_t b) { return b == 0xD5; }));
}

TEST(AudioSettings, ReadsEndingAnywhereInAnInterruptLoseNoReceivedByte) {
    // Reads of 73 bytes end at every place of the ten bytes an interrupt
    // moves in turn, the ninth and the tenth too; the next read waiting takes
    // the rest, so their bytes joined are the adapter's counter unbroken.
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    f.bench.control_word(LUMO_SET_VOLUME, kReceiveBit | 16);
    f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
    f.bench.run_ms(5);
    std::vector<RequestPtr> reads;
    // 73 leaves 3 over when divided by 10, so the reads end at places 3, 6, 9, 2, 5, 8, 1, 4, 7
    // and 0 in turn, and 20 reads go round twice.
    for (int i = 0; i < 20; ++i) reads.push_back(f.bench.read(73));
    // 20 reads of 73 bytes are 1460 samples, or 182.5 ms at 8 samples per ms.
    f.bench.run_ms(250);
    std::vector<std::uint8_t> joined;
    for (const RequestPtr& r : reads) {
        ASSERT_TRUE(r->completed());
        std::vector<std::uint8_t> got = bytes_of(r);
        ASSERT_EQ(got.size(), 73u);
        joined.insert(joined.end(), got.begin(), got.end());
    }
    // Checks the joints between reads as well as their insides. The cast lets the counter wrap
    // from 0xFF to 0x00.
    for (std::size_t i = 1; i < joined.size(); ++i)
        ASSERT_EQ(joined[i], static_cast<std::uint8_t>(joined[i - 1] + 1)) << "byte " << i;
}

TEST(AudioSettings, ReceiveFlowOffReturnsTheHalfFilledReadAtOnce) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // 8000 bytes are a second of audio. After 50 ms about 400 have come, so the read is surely
    // unfinished, and the lower bound of 300 leaves some room.
    RequestPtr r = f.bench.read(8000);
    f.bench.run_ms(50);
    ASSERT_FALSE(r->completed());
    f.bench.control_word(LUMO_FLOW_CONTROL, kReceiveBit | 0);
    f.bench.run_ms(1);
    ASSERT_TRUE(r->completed());
    EXPECT_GT(r->information(), 300u);
    EXPECT_LT(r->information(), 8000u);
}

TEST(AudioSettings, LineFlagsSteerTheModemControlAndReadCts) {
    Fixture f;
    ASSERT_TRUE(f.bench.open_port());
    // Reads the register from the machine's text description: the first "mcr=" after "COM2", with
    // the 4 characters of that label skipped and the rest parsed as hex.
    auto mcr = [&] {
        unsigned v = 0;
        std::string text = f.bench.machine().describe_text();
        auto at = text.find("COM2");
        std::sscanf(text.c_str() + text.find("mcr=", at) + 4, "%x", &v);
        return v;
    };
    EXPECT_EQ(mcr(), 0x0Bu);
    // Flag 1 works inverted: value 1 clears DTR, bit 0, and turns 0x0B into 0x0A, while value 0
    // sets it again. The other bits must stay as they were.
    f.bench.control(LUMO_SET_FLAG, {1, 1});
    EXPECT_EQ(mcr(), 0x0Au);  // DTR cleared
    f.bench.control(LUMO_SET_FLAG, {1, 0});
    EXPECT_EQ(mcr(), 0x0Bu);
    auto get = [&](std::uint8_t flag) {
        return f.bench.control(LUMO_GET_FLAG, {flag}, 1)->output()[0];
    };
    // Flag 6 is inverted too: it reads 0 while CTS is on and 1 once the adapter drops it.
    EXPECT_EQ(get(6), 0);
    f.bench.adapter([](SerialAdapter& a) { a.set_cts(false); });
    EXPECT_EQ(get(6), 1);
    EXPECT_EQ(get(1), 0);
    f.bench.clear_line_log();
    // Flag 0 is the BREAK: 1 starts it and 0 ends it. The log was cleared just before, so these
    // two changes must be its only entries.
    f.bench.control(LUMO_SET_FLAG, {0, 1});
    f.bench.control(LUMO_SET_FLAG, {0, 0});
    EXPECT_EQ(f.bench.line_log(), (std::vector<std::string>{"B", "b"}));
}

}  // namespace
