// The controller's serial programming interface driven pin by pin, with
// the wiring of programming modes 1 and 2.
#include "sim/serial/avr_programmer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mv::sim::serial::AvrProgrammer;
using mv::sim::serial::kMcrDtr;
using mv::sim::serial::kMcrOut1;
using mv::sim::serial::kMcrOut2;
using mv::sim::serial::kMcrRts;
using mv::sim::serial::MachineTime;
using Kind = AvrProgrammer::ViolationKind;

constexpr MachineTime kMs = 576;

// The PC's lines in wiring 1: SCK high while OUT1 is off, MOSI high while
// there is no BREAK, RESET high while DTR and RTS agree.
struct Pc {
    AvrProgrammer avr;
    bool line_break = false;
    std::uint8_t mcr = kMcrDtr | kMcrRts | kMcrOut2;
    MachineTime t = 0;

    Pc() { avr.set_wiring(1); }
    void apply() { avr.lines(line_break, mcr, t); }
    void set(std::uint8_t bits, bool on) {
        mcr = on ? mcr | bits : mcr & ~bits;
        apply();
    }
    void wait(MachineTime units) { t += units; }
    void sck(bool high) { set(kMcrOut1, !high); }
    void mosi(bool high) {
        line_break = !high;
        apply();
    }
    // The entry of the data sheets: SCK low, a positive RESET pulse, 20 ms.
    void enter(MachineTime after_pulse = 30 * kMs, bool pulse = true) {
        set(kMcrDtr, false);  // RESET low with RTS on: programming
        sck(false);
        if (pulse) {
            wait(10 * kMs);
            set(kMcrRts, false);  // RESET high
            wait(20 * kMs);
            set(kMcrRts, true);  // low again
        }
        wait(after_pulse);
    }
    // A byte out, most significant bit first; what came back meanwhile.
    std::uint8_t byte(std::uint8_t b) {
        std::uint8_t in = 0;
        for (int i = 7; i >= 0; --i) {
            in = static_cast<std::uint8_t>((in << 1) | (avr.miso() ? 1 : 0));
            mosi((b >> i) & 1);
            wait(1);
            sck(true);
            wait(1);
            sck(false);
            wait(1);
        }
        return in;
    }
    // Four bytes; the answer that came with the fourth.
    std::uint8_t instruction(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        byte(a);
        byte(b);
        byte(c);
        return byte(d);
    }
    bool enable() {
        byte(0xAC);
        byte(0x53);
        bool in_sync = byte(0x00) == 0x53;
        byte(0x00);
        return in_sync;
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& v : avr.violations()) out.push_back(v.kind);
        return out;
    }
};

TEST(AvrProgrammer, WritesAndReadsTheFlashAndEchoesEachByteOneByteLater) {
    Pc pc;
    pc.enter();
    ASSERT_TRUE(pc.avr.programming());
    ASSERT_TRUE(pc.enable());
    // Write program memory, high byte of word 0x91 (byte address 0x123).
    EXPECT_EQ(pc.byte(0x48), 0x00);  // the echo of the enable's last byte
    EXPECT_EQ(pc.byte(0x00), 0x48);
    EXPECT_EQ(pc.byte(0x91), 0x00);
    EXPECT_EQ(pc.byte(0xA5), 0x91);
    pc.wait(5 * kMs);
    EXPECT_EQ(pc.avr.flash_byte(0x123), 0xA5);
    // Read it back: the answer comes in the fourth byte.
    EXPECT_EQ(pc.instruction(0x28, 0x00, 0x91, 0x00), 0xA5);
    EXPECT_EQ(pc.instruction(0x20, 0x00, 0x91, 0x00), 0xFF);  // the low byte, erased
    // A write only clears bits.
    pc.instruction(0x48, 0x00, 0x91, 0x0F);
    pc.wait(5 * kMs);
    EXPECT_EQ(pc.avr.flash_byte(0x123), 0x05);
    EXPECT_TRUE(pc.kinds().empty());
    ASSERT_EQ(pc.avr.instructions().size(), 5u);
    // Let go of (RTS off, DTR off): the controller runs.
    pc.set(kMcrRts, false);
    EXPECT_FALSE(pc.avr.programming());
    EXPECT_TRUE(pc.avr.reset_high());
}

TEST(AvrProgrammer, LockBitsStopWritesAndReadsUntilAnErase) {
    Pc pc;
    pc.avr.load_flash({0x11, 0x22});
    pc.enter();
    ASSERT_TRUE(pc.enable());
    pc.instruction(0xAC, 0xE0, 0x00, 0x00);
    pc.wait(5 * kMs);
    EXPECT_EQ(pc.avr.lock_bits(), 0xF9);
    pc.instruction(0x40, 0x00, 0x00, 0x00);
    pc.wait(5 * kMs);
    EXPECT_EQ(pc.avr.flash_byte(0), 0x11);
    EXPECT_EQ(pc.instruction(0x20, 0x00, 0x00, 0x00), 0xFF);
    pc.instruction(0xAC, 0x80, 0x00, 0x00);
    pc.wait(10 * kMs);
    EXPECT_EQ(pc.avr.lock_bits(), 0xFF);
    EXPECT_EQ(pc.avr.flash_byte(1), 0xFF);
    EXPECT_TRUE(pc.kinds().empty());
}

TEST(AvrProgrammer, RecordsWhatBreaksTheMinimumTimes) {
    struct Case {
        const char* what;
        MachineTime after_pulse;
        bool pulse;
        Kind expected;
    } enables[] = {
        {"enable 10 ms after the reset", 10 * kMs, true, Kind::EnableWithoutReset},
        {"enable without a reset pulse", 30 * kMs, false, Kind::EnableWithoutReset},
    };
    for (const Case& c : enables) {
        Pc pc;
        pc.enter(c.after_pulse, c.pulse);
        pc.enable();
        EXPECT_EQ(pc.kinds(), std::vector<Kind>{c.expected}) << c.what;
    }
    {
        // MOSI changed after SCK rose and before it fell.
        Pc pc;
        pc.enter();
        pc.sck(true);
        pc.mosi(false);
        pc.sck(false);
        EXPECT_EQ(pc.kinds(), std::vector<Kind>{Kind::DataWhileClockHigh});
    }
    {
        // An instruction inside the write delay: its bytes are lost.
        Pc pc;
        pc.enter();
        ASSERT_TRUE(pc.enable());
        pc.instruction(0x40, 0x00, 0x01, 0x12);
        pc.wait(2 * kMs);
        pc.instruction(0x40, 0x00, 0x02, 0x34);
        EXPECT_EQ(pc.kinds(), std::vector<Kind>(4, Kind::InsideDelay));
        EXPECT_EQ(pc.avr.flash_byte(2), 0x12);
        EXPECT_EQ(pc.avr.flash_byte(4), 0xFF);
    }
}

TEST(AvrProgrammer, SynchronisesInItsOwnAlignmentOnly) {
    Pc pc;
    pc.avr.set_start_offset(3);
    pc.enter();
    // Out of step: no answer until five extra clock pulses moved it.
    int pulses = 0;
    while (!pc.enable() && pulses < 8) {
        pc.byte(0x00);
        pc.sck(true);
        pc.sck(false);
        ++pulses;
    }
    EXPECT_EQ(pulses, 5);
    Pc never;
    never.avr.set_never_in_sync(true);
    never.enter();
    EXPECT_FALSE(never.enable());
}

}  // namespace
