#include "sim/serial/serial_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/device_event_codes.h"
#include "common/g711.h"

using namespace mv::sim::serial;

namespace {

constexpr MachineTime kMs = 576;

// The PC side of one line, driven by hand: registers written as the drivers
// write them, time moved in steps, every received character collected.
struct Line {
    Uart16550 uart;
    SerialAdapter device{uart};
    MachineTime t = 0;
    struct Got {
        std::uint8_t value;
        std::uint8_t lsr;
    };
    std::vector<Got> got;

    Line() {
        uart.attach(&device);
        out(reg::kLcr, 0x80);
        out(0, 0x01);
        out(1, 0x00);
        out(reg::kLcr, 0x03);
        out(reg::kMcr, 0x0B);
        out(reg::kFcr, 0xC7);
    }
    void out(unsigned offset, std::uint8_t v) { uart.write(offset, v, t); }
    // Runs the line until `until`, reading every character as it comes.
    void run(MachineTime until) {
        while (t < until) {
            MachineTime next = std::min({uart.next_event(), device.next_event(), until});
            next = std::max(next, t + 1);
            uart.advance_to(next);
            device.advance_to(next);
            t = next;
            drain();
        }
    }
    void drain() {
        for (;;) {
            std::uint8_t lsr = uart.read(reg::kLsr, t);
            if (!(lsr & kLsrDataReady)) return;
            got.push_back({uart.read(0, t), lsr});
        }
    }
    void send(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) out(0, b);
    }
    // The drivers' BREAK: break on, two zero characters, break off.
    void pc_break() {
        out(reg::kLcr, 0x43);
        send({0, 0});
        run(t + 2 * kCharTime + 1);
        out(reg::kLcr, 0x03);
    }
    void command(std::uint8_t code, std::uint8_t parameter = 0) {
        pc_break();
        send({0xFF, 0x10, code});
        if (code & 0x80) send({parameter});
        send({0x00});
        run(t + 6 * kCharTime);
    }
    // Waits for the device's BREAK; false when none came.
    bool wait_break(MachineTime limit) {
        MachineTime end = t + limit;
        while (t < end) {
            std::size_t from = got.size();
            run(t + kCharTime);
            for (std::size_t i = from; i < got.size(); ++i)
                if (got[i].lsr & kLsrBreak) {
                    last_audio = i > 0 ? got[i - 1].value : -1;
                    got.clear();
                    return true;
                }
        }
        return false;
    }
    int last_audio = -1;  // the character before the device's BREAK
    // The answer after the device's BREAK: what it sent in the next
    // `chars` character times.
    std::vector<std::uint8_t> answer(int chars = 8) {
        out(reg::kFcr, 0xC7);
        pc_break();
        send({0xFF, 0x06});
        run(t + 2 * kCharTime);
        // What was on its way before the device had the 0x06 is audio.
        std::size_t before = got.size();
        run(t + kCharTime / 2);
        got.erase(got.begin(), got.begin() + static_cast<long>(before));
        run(t + chars * kCharTime);
        std::vector<std::uint8_t> v;
        for (const Got& g : got) v.push_back(g.value);
        return v;
    }
    std::vector<std::uint8_t> event_answer(int chars = 8) {
        if (!wait_break(200 * kMs)) return {};
        return answer(chars);
    }
};

std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& v, std::size_t n) {
    return {v.begin(), v.begin() + static_cast<long>(std::min(n, v.size()))};
}

TEST(SerialAdapter, StreamsAudioAtEightThousandBytesASecondWhileDtrIsOn) {
    Line line;
    line.device.say_counter();
    line.run(100 * kMs);
    ASSERT_GE(line.got.size(), 790u);
    ASSERT_LE(line.got.size(), 800u);
    for (std::size_t i = 0; i < line.got.size(); ++i)
        ASSERT_EQ(line.got[i].value, static_cast<std::uint8_t>(i));
    // It hears the PC's bytes as audio.
    line.send({0x31, 0x32});
    line.run(line.t + 3 * kCharTime);
    EXPECT_EQ(line.device.take_heard(), (std::vector<std::uint8_t>{0x31, 0x32}));
    line.out(reg::kMcr, 0x00);
    line.got.clear();
    line.run(line.t + 10 * kMs);
    EXPECT_LE(line.got.size(), 1u);  // the one on the line when DTR dropped
}

TEST(SerialAdapter, RecordsFramedCommandsAndAnswersQueriesByEvents) {
    Line line;
    line.command(0x95, 3);
    line.command(0x15);
    line.command(1);
    auto c = line.device.commands();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].code, 0x95);
    EXPECT_TRUE(c[0].has_parameter);
    EXPECT_EQ(c[0].parameter, 3);
    EXPECT_TRUE(c[0].terminated);
    EXPECT_EQ(c[1].code, 0x15);
    EXPECT_FALSE(c[1].has_parameter);
    // The model query's reply 192 comes after a BREAK and the PC's answer.
    EXPECT_EQ(prefix(line.event_answer(), 3), (std::vector<std::uint8_t>{0x10, 0xC0, 0x00}));
    EXPECT_EQ(line.device.counters().protocol_errors, 0u);
}

TEST(SerialAdapter, AnRtsPulseResetsItAndItAnnouncesTheReset) {
    Line line;
    line.out(reg::kMcr, 0x09);
    line.send({0, 0});
    line.run(line.t + 2 * kCharTime);
    line.out(reg::kMcr, 0x0B);
    EXPECT_EQ(prefix(line.event_answer(), 2), (std::vector<std::uint8_t>{0x10, 0x7F}));
    EXPECT_EQ(line.device.counters().resets, 1u);
}

TEST(SerialAdapter, ALongEventSendsItsPayloadOnTheStream) {
    Line line;
    line.device.say_counter();
    line.run(10 * kMs);
    line.device.raise_long_event(0xE1, {1, 2, 3, 4, 5});
    std::vector<std::uint8_t> a = line.event_answer(40);
    ASSERT_GE(a.size(), 8u);
    EXPECT_EQ(prefix(a, 8), (std::vector<std::uint8_t>{0x10, 0xE1, 0x05, 1, 2, 3, 4, 5}));
    // Then the audio goes on where it stopped.
    ASSERT_GE(line.last_audio, 0);
    EXPECT_EQ(a[8], static_cast<std::uint8_t>(line.last_audio + 1));
}

// The exchange rings until the line is answered; switching commands that
// leave the line free (the idle switching 58) do not stop it.
TEST(SerialAdapter, TakingTheLineStopsTheRinging) {
    Line line;
    line.device.ring(mv::sim::usb::RingCadence({20, 40}, 0), line.t);
    EXPECT_EQ(prefix(line.event_answer(), 2), (std::vector<std::uint8_t>{0x10, 118}));
    line.command(58);
    EXPECT_NE(line.device.state_text().find("ringing=yes"), std::string::npos);
    EXPECT_EQ(prefix(line.event_answer(), 2), (std::vector<std::uint8_t>{0x10, 118}));
    line.command(26);
    EXPECT_NE(line.device.state_text().find("line=taken"), std::string::npos);
    EXPECT_NE(line.device.state_text().find("ringing=no"), std::string::npos);
    // No ring after it, only the answers of the commands' queries if any.
    for (int i = 0; i < 3; ++i) {
        const auto a = line.event_answer();
        if (a.empty()) break;
        EXPECT_NE(prefix(a, 2), (std::vector<std::uint8_t>{0x10, 118}));
    }
}

TEST(SerialAdapter, AnAnswerNobodyAskedForGetsSilence) {
    Line line;
    line.device.say_counter();
    line.run(5 * kMs);
    std::vector<std::uint8_t> a = line.answer(20);
    EXPECT_LE(a.size(), 1u) << "only a character already on its way";
    EXPECT_EQ(line.device.counters().unexpected_answers, 1u);
}

TEST(SerialAdapter, FaultsSpoilOnlyTheNextExchange) {
    struct Case {
        Fault fault;
        int amount;
        std::vector<std::uint8_t> expected;  // the start of what the device sends
    };
    const Case cases[] = {
        {Fault::Junk, 3, {0x55, 0x55, 0x55, 0x10, 0x63}},
        {Fault::NoAnswer, 0, {}},
    };
    for (const Case& c : cases) {
        Line line;
        line.device.arm_fault(c.fault, c.amount);
        line.device.set_handset(true);
        line.device.set_handset(false);
        std::vector<std::uint8_t> first = line.event_answer(8);
        // The first event (off hook, 99) is spoilt; the second one (on hook,
        // 98) comes whole.
        EXPECT_EQ(prefix(first, c.expected.size()), c.expected);
        EXPECT_EQ(prefix(line.event_answer(8), 2), (std::vector<std::uint8_t>{0x10, 0x62}));
    }
    // A late answer starts after the given number of character times.
    Line late;
    late.device.arm_fault(Fault::LateAnswer, 25);
    late.device.flash();
    EXPECT_TRUE(late.event_answer(20).empty());
    late.run(late.t + 10 * kCharTime);
    ASSERT_FALSE(late.got.empty());
    EXPECT_EQ(late.got.front().value, 0x10);
}

// What the PC plays reaches the side the last switching picks, and what the
// side says comes back to the PC, in 20 ms steps of the device's clock.
TEST(SerialAdapter, TheSwitchingRoutesTheAudioToTheLineOrTheSet) {
    using mv::sim::usb::Side;
    struct Case {
        std::uint8_t switching;  // 0: none sent (the idle switching)
        Side to;
    };
    const Case cases[] = {{0, Side::Set},    {10, Side::Set},   {26, Side::Line},
                          {106, Side::Line}, {122, Side::Line}, {74, Side::Set}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.switching));
        Line line;
        if (c.switching) line.command(c.switching);
        EXPECT_EQ(line.device.switched_side(), c.to);
        const Side other = c.to == Side::Line ? Side::Set : Side::Line;
        line.device.side_audio().take_heard(c.to);
        // The PC plays 40 ms of a level in step with the device's audio.
        const std::uint8_t level = mv::g711::linear_to_mulaw(4000);
        for (int i = 0; i < 40; ++i) {
            line.send({level, level, level, level, level, level, level, level});
            line.run(line.t + 8 * kCharTime);
        }
        line.run(line.t + 50 * kMs);
        std::vector<std::int16_t> heard = line.device.side_audio().take_heard(c.to);
        EXPECT_GE(heard.size(), 300u);
        EXPECT_NE(std::count(heard.begin(), heard.end(), mv::g711::mulaw_to_linear(level)), 0);
        EXPECT_TRUE(line.device.side_audio().take_heard(other).empty());
        // The side says a level; the PC receives it, the other side's words wait.
        std::vector<std::int16_t> words(800, -3000);
        ASSERT_TRUE(line.device.side_audio().say(other, std::vector<std::int16_t>(800, 1000)));
        ASSERT_TRUE(line.device.side_audio().say(c.to, words));
        line.got.clear();
        line.run(line.t + 200 * kMs);
        const std::uint8_t said = mv::g711::linear_to_mulaw(-3000);
        const std::uint8_t wrong = mv::g711::linear_to_mulaw(1000);
        EXPECT_GE(std::count_if(line.got.begin(), line.got.end(),
                                [&](const Line::Got& g) { return g.value == said; }),
                  790);
        EXPECT_EQ(std::count_if(line.got.begin(), line.got.end(),
                                [&](const Line::Got& g) { return g.value == wrong; }),
                  0);
    }
}

}  // namespace

TEST(SerialAdapter, TellsEachHeadsetApartInItsEventsAndItsStatusReply) {
    struct Case {
        bool first, second;
        std::uint8_t status;  // reply 201: bit 3 headset 1 out, bit 4 headset 2 out
    };
    for (const Case& c : {Case{false, false, 0x18}, Case{true, false, 0x10},
                          Case{false, true, 0x08}, Case{true, true, 0x00}}) {
        Line line;
        if (c.first) {
            line.device.set_headset(true);
            EXPECT_EQ(prefix(line.event_answer(), 2), (std::vector<std::uint8_t>{0x10, 101}));
        }
        if (c.second) {
            line.device.set_headset(true, true);
            EXPECT_EQ(prefix(line.event_answer(), 2), (std::vector<std::uint8_t>{0x10, 103}));
        }
        line.command(24);
        EXPECT_EQ(prefix(line.event_answer(), 3), (std::vector<std::uint8_t>{0x10, 0xC9, c.status}))
            << c.first << c.second;
    }
    Line line;
    line.device.set_headset(true, true);
    line.event_answer();
    line.device.set_headset(false, true);
    EXPECT_EQ(prefix(line.event_answer(), 2), (std::vector<std::uint8_t>{0x10, 102}));
}

TEST(SerialAdapter, DetectionAfterDiallingGivesTheResultsItWasToldInTurnUntilStopped) {
    Line line;
    line.device.set_call_progress_results({109, 108});
    line.command(140, 31);
    ASSERT_TRUE(line.wait_break(2000 * kMs));
    EXPECT_EQ(prefix(line.answer(), 2), (std::vector<std::uint8_t>{0x10, 109}));
    ASSERT_TRUE(line.wait_break(2000 * kMs));
    EXPECT_EQ(prefix(line.answer(), 2), (std::vector<std::uint8_t>{0x10, 108}));
    // Stopped before its first result: nothing comes.
    line.command(140, 31);
    line.command(140, 30);
    EXPECT_FALSE(line.wait_break(4000 * kMs));
}
