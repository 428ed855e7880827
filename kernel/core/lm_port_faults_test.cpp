// The device core where the device misbehaves, and where the protocol
// itself would lose or corrupt data.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "kernel/core/lm_port_device.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/testing/core_bench.h"
#include "platform/testing/test_root.h"

using namespace mv::kernel;
using mv::kernel::testing::CoreBench;
using mv::khost::RequestPtr;
using mv::sim::serial::Fault;
using mv::sim::serial::SerialAdapter;

namespace {

std::vector<std::uint8_t> bytes_of(const RequestPtr& r) {
    return {r->output().begin(), r->output().begin() + static_cast<long>(r->information())};
}

// Counts up from the first value and wraps after 0xFF. ramp(255, 1) gives 1 to 255, and ramp(60,
// 0x80) gives 0x80 to 0xBB.
std::vector<std::uint8_t> ramp(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

struct Fixture {
    mv::testing::ScopedTestRoot root;
    CoreBench bench{Flavor::Wdm};
    // A fatal assertion cannot be used in a constructor, so a failed open is recorded here and the
    // test still runs on.
    Fixture() {
        EXPECT_TRUE(bench.open_port());
        // Unity both ways (the WDM device starts at 32), so audio bytes pass
        // as they are.
        bench.control_word(LUMO_SET_VOLUME, kReceiveBit | kTransmitBit | 16);
    }
    // Runs until `done` holds, a sample time at a time (at most `ms`).
    template <typename F>
    bool run_until(F done, double ms = 200) {
        // The condition is tested before each step, so one that already holds costs no time. 72
        // units are 0.125 ms, which makes up to 1600 steps for the default limit, and the last
        // return looks once more after the final step.
        for (double t = 0; t < ms; t += 0.125) {
            if (done()) return true;
            bench.run_units(72);
        }
        return done();
    }
};

TEST(ProtocolFaults, ACommandDuringALongEventLeavesThePayloadWhole) {
    Fixture f;
    std::vector<std::uint8_t> payload = ramp(255, 1);
    RequestPtr long_event = f.bench.control(LUMO_LONG_EVENT, {}, 257);
    f.bench.adapter([&](SerialAdapter& a) { a.raise_long_event(0xE1, payload); });
    // Stops early in the payload, with more than 200 of its 255 bytes still to come, so the
    // command really falls in the middle of it.
    ASSERT_TRUE(f.run_until([&] { return f.bench.device().snapshot().long_remaining > 200; }));
    // The command waits for the payload, then goes out.
    RequestPtr command = f.bench.control(LUMO_COMMAND, {0x15});
    EXPECT_EQ(command->status(), STATUS_SUCCESS);
    // No time was run by the test since the command was issued, so the rest of the payload was
    // read inside that call.
    EXPECT_EQ(f.bench.device().snapshot().long_remaining, 0u);
    f.bench.run_ms(5);
    ASSERT_TRUE(long_event->completed());
    std::vector<std::uint8_t> expected = {0xE1};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(bytes_of(long_event), expected);
    std::vector<mv::sim::serial::ReceivedCommand> got;
    f.bench.adapter([&](SerialAdapter& a) { got = a.commands(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0x15);
}

TEST(ProtocolFaults, APayloadWithoutARequestIsReadAsSilence) {
    Fixture f;
    f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
    f.bench.run_ms(5);
    // No long-event request is queued, so the payload has nowhere to go. 800 bytes last 100 ms,
    // which keeps this read open while the 30 payload bytes arrive.
    RequestPtr read = f.bench.read(800);
    f.bench.adapter(
        [](SerialAdapter& a) { a.raise_long_event(0xE1, std::vector<std::uint8_t>(30, 0x5A)); });
    f.bench.run_ms(120);
    ASSERT_TRUE(read->completed());
    // The counter itself contains 0x5A, but never twice in a row, so only a run of two betrays the
    // payload. In the same way a run of 20 bytes of 0xFF can only be silence.
    std::vector<std::uint8_t> got = bytes_of(read);
    // No payload byte among the audio, and silence in its place.
    EXPECT_EQ(std::search_n(got.begin(), got.end(), 2, 0x5A), got.end());
    EXPECT_NE(std::search_n(got.begin(), got.end(), 20, 0xFF), got.end());
}

TEST(ProtocolFaults, AShortLongEventRequestTakesWhatFitsAndTheRestIsSilence) {
    Fixture f;
    f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
    f.bench.run_ms(5);
    // Five bytes hold the code and four of the 30 payload bytes. The other 26 are dropped and must
    // not slip into the audio read.
    RequestPtr small = f.bench.control(LUMO_LONG_EVENT, {}, 5);
    RequestPtr read = f.bench.read(800);
    f.bench.adapter(
        [](SerialAdapter& a) { a.raise_long_event(0xE1, std::vector<std::uint8_t>(30, 0x5A)); });
    f.bench.run_ms(120);
    ASSERT_TRUE(small->completed() && read->completed());
    EXPECT_EQ(bytes_of(small), (std::vector<std::uint8_t>{0xE1, 0x5A, 0x5A, 0x5A, 0x5A}));
    std::vector<std::uint8_t> got = bytes_of(read);
    EXPECT_EQ(std::search_n(got.begin(), got.end(), 2, 0x5A), got.end());
}

TEST(ProtocolFaults, ABreakInAPayloadEndsTheLongEventWithWhatCame) {
    Fixture f;
    std::vector<std::uint8_t> payload = ramp(60, 0x80);
    RequestPtr long_event = f.bench.control(LUMO_LONG_EVENT, {}, 257);
    // The BREAK is reported as event 116 on the short queue, while the cut payload completes the
    // long request, so both must be waiting.
    RequestPtr event = f.bench.control(LUMO_EVENT, {}, 2);
    f.bench.adapter([&](SerialAdapter& a) {
        a.arm_fault(Fault::BreakInPayload);
        a.raise_long_event(0xE1, payload);
    });
    f.bench.run_ms(60);
    ASSERT_TRUE(event->completed());
    EXPECT_EQ(bytes_of(event), std::vector<std::uint8_t>{116});
    ASSERT_TRUE(long_event->completed());
    std::vector<std::uint8_t> got = bytes_of(long_event);
    // The code and the payload's beginning, nothing else.
    ASSERT_GE(got.size(), 2u);
    // A whole event would be 61 bytes, the code and 60 of payload; fewer shows that the BREAK cut
    // it short.
    ASSERT_LT(got.size(), payload.size() + 1);
    EXPECT_EQ(got[0], 0xE1);
    EXPECT_TRUE(std::equal(got.begin() + 1, got.end(), payload.begin()));
    // The stream goes on.
    RequestPtr next = f.bench.control(LUMO_EVENT, {}, 2);
    f.bench.adapter([](SerialAdapter& a) { a.raise_event(0x62); });
    f.bench.run_ms(40);
    ASSERT_TRUE(next->completed());
    EXPECT_EQ(bytes_of(next), std::vector<std::uint8_t>{0x62});
}

TEST(ProtocolFaults, LineErrorsCostAudioButTheStreamAndTheEventsGoOn) {
    for (Fault fault : {Fault::FramingError, Fault::Overrun}) {
        Fixture f;
        f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
        f.bench.run_ms(5);
        RequestPtr event = f.bench.control(LUMO_EVENT, {}, 2);
        f.bench.adapter([&](SerialAdapter& a) { a.arm_fault(fault); });
        RequestPtr read = f.bench.read(2000);
        f.bench.run_ms(10);
        f.bench.adapter([](SerialAdapter& a) { a.raise_event(0x63); });
        // 2000 samples take 250 ms. The extra time makes up for those lost to the fault, so the
        // read can still fill.
        f.bench.run_ms(300);
        ASSERT_TRUE(read->completed()) << static_cast<int>(fault);
        ASSERT_TRUE(event->completed()) << static_cast<int>(fault);
        EXPECT_EQ(bytes_of(event), std::vector<std::uint8_t>{0x63});
        // The counter comes in order; only gaps, never a step back.
        std::vector<std::uint8_t> got = bytes_of(read);
        int backwards = 0;
        for (std::size_t i = 1; i < got.size(); ++i) {
            // The unsigned difference makes 0xFF to 0x00 a step of 1. Lost bytes give a larger
            // step, accepted up to 40, while a repeat gives 0 and going from 10 back to 9 gives
            // 255, and both of these count as errors.
            auto step = static_cast<std::uint8_t>(got[i] - got[i - 1]);
            if (step == 0 || step > 40) ++backwards;
        }
        EXPECT_EQ(backwards, 0) << static_cast<int>(fault);
    }
}

TEST(DelayLine, ADtmfDigitHoldsTheLastSampleAndReleasesIntoSilence) {
    Fixture f;
    // The delay line is switched on before the counter starts, so the counter's first bytes
    // already pass through it.
    f.bench.control(LUMO_COMMAND, {123});
    f.bench.adapter([](SerialAdapter& a) { a.say_counter(); });
    f.bench.run_ms(5);
    // The line starts with 200 samples of silence, then the delayed audio.
    RequestPtr first = f.bench.read(400);
    f.bench.run_ms(60);
    ASSERT_TRUE(first->completed());
    std::vector<std::uint8_t> got = bytes_of(first);
    auto audio = std::find_if(got.begin(), got.end(), [](std::uint8_t b) { return b != 0xFF; });
    // The delay is 200 samples, or 25 ms. The lower bound lets up to 50 of them go by before the
    // read starts; the 5 ms run above are about 40.
    EXPECT_GE(audio - got.begin(), 150);
    EXPECT_LE(audio - got.begin(), 200);
    // A digit holds the sample before it.
    f.bench.adapter([](SerialAdapter& a) { a.raise_event(0x45); });
    f.bench.run_ms(5);
    EXPECT_TRUE(f.bench.device().snapshot().dtmf_hold);
    RequestPtr held = f.bench.read(200);
    f.bench.run_ms(30);
    got = bytes_of(held);
    ASSERT_EQ(got.size(), 200u);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [&](std::uint8_t b) { return b == got[0]; }));
    // Its end lets the cleaned delay line out: silence first.
    f.bench.adapter([](SerialAdapter& a) { a.raise_event(0x5F); });
    f.bench.run_ms(5);
    EXPECT_FALSE(f.bench.device().snapshot().dtmf_hold);
    // 150 samples and the 5 ms before them, about 40, stay within the 200 of the cleaned line, so
    // no new audio can appear in this read.
    RequestPtr after = f.bench.read(150);
    f.bench.run_ms(25);
    got = bytes_of(after);
    ASSERT_EQ(got.size(), 150u);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

}  // namespace
