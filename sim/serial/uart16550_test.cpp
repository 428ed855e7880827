/*
 * Drives a UART from both ends: the tests read and write its registers as a PC would, while a
 * recording peer keeps what comes out of the line. The fixture programs the chip once and then
 * carries the current time, which the tests move by hand, so each expectation can name an exact
 * moment. Received characters enter through line_byte and line_break and are seen through the
 * identification, line status and data registers. Reads have side effects, so the order of the
 * expectations matters.
 */
#include "sim/serial/uart16550.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mv::sim::serial;

namespace {

// The far end of the line, recording what it got.
struct Recorder : LinePeer {
    std::vector<std::pair<std::uint8_t, MachineTime>> bytes;
    std::vector<std::pair<bool, MachineTime>> breaks;
    std::uint8_t mcr = 0;
    std::uint8_t lines = kMsrCts;
    bool all_readable = true;
    void byte_from_pc(std::uint8_t b, bool readable, MachineTime at) override {
        bytes.push_back({b, at});
        // One garbled character keeps this false for the rest of the test, so readable traffic
        // must be checked before the settings are changed.
        all_readable &= readable;
    }
    void break_from_pc(bool on, MachineTime at) override { breaks.push_back({on, at}); }
    void modem_control(std::uint8_t m, MachineTime) override { mcr = m; }
    std::uint8_t modem_status() override { return lines; }
};

// A UART programmed as the drivers do: 115200 8N1, FIFOs at 14.
struct Programmed {
    Uart16550 uart;
    Recorder peer;
    MachineTime t = 0;
    explicit Programmed(Uart16550::Model model = Uart16550::Model::Uart16550A) : uart(model) {
        uart.attach(&peer);
        // The divisor latch bit must be set first, or the next two writes would reach the data and
        // interrupt enable registers. Writing 0x03 clears it again and selects 8N1.
        uart.write(reg::kLcr, 0x80, t);
        uart.write(0, 0x01, t);
        uart.write(1, 0x00, t);
        uart.write(reg::kLcr, 0x03, t);
        uart.write(reg::kMcr, 0x0B, t);
        uart.write(reg::kFcr, 0xC7, t);
        // Enables received data and line status only, so an empty transmitter or a modem line
        // change does not disturb the expected idle value 0xC1.
        uart.write(reg::kIer, 0x05, t);
    }
    // Characters follow each other without a gap: the first ends at 50 and the second at 100, and
    // the time is left at the end of the last one.
    void send(std::uint8_t b) {
        uart.line_byte(b, uart.line_free_at());
        t = uart.line_free_at();
        uart.advance_to(t);
    }
    std::uint8_t in(unsigned offset) { return uart.read(offset, t); }
    void wait(MachineTime units) {
        t += units;
        uart.advance_to(t);
    }
};

TEST(Uart16550, ReceiveInterruptsComeAtTheTriggerLevelAndAfterTheTimeOut) {
    Programmed p;
    EXPECT_EQ(p.in(reg::kIir), 0xC1);
    for (int i = 0; i < 13; ++i) p.send(static_cast<std::uint8_t>(i));
    EXPECT_EQ(p.in(reg::kIir), 0xC1);  // below the trigger level, not yet timed out
    p.send(13);
    EXPECT_EQ(p.in(reg::kIir), 0xC4);
    EXPECT_TRUE(p.uart.irq_output());
    // Ten of 14 characters are read, which leaves four. That is below the level, so the data
    // interrupt drops, and these reads restart the time-out count.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.in(0), i);
    EXPECT_EQ(p.in(reg::kIir), 0xC1);
    // The time-out is 4 * 50 = 200 units: nothing shows at 199 and it does at 200.
    p.wait(4 * kCharTime - 1);
    EXPECT_EQ(p.in(reg::kIir), 0xC1);
    p.wait(1);
    EXPECT_EQ(p.in(reg::kIir), 0xCC);
    for (int i = 10; i < 14; ++i) EXPECT_EQ(p.in(0), i);
    EXPECT_EQ(p.in(reg::kIir), 0xC1);
    EXPECT_EQ(p.in(reg::kLsr)&kLsrDataReady, 0);
    // OUT2 gates the output onto the line.
    for (int i = 0; i < 14; ++i) p.send(0);
    p.uart.write(reg::kMcr, 0x03, p.t);
    EXPECT_FALSE(p.uart.irq_output());
    p.uart.write(reg::kMcr, 0x0B, p.t);
    EXPECT_TRUE(p.uart.irq_output());
}

TEST(Uart16550, ABreakShowsWithItsCharacterAndIsClearedByReadingTheStatus) {
    Programmed p;
    p.send(0x11);
    p.send(0x22);
    p.uart.line_break(p.uart.line_free_at(), 3 * kCharTime);
    p.t = p.uart.line_free_at();
    p.uart.advance_to(p.t);
    // The errored character is in the FIFO but not at its top.
    std::uint8_t lsr = p.in(reg::kLsr);
    // 0x11 is still at the top and has no errors, so only bit 7 tells of the break further down.
    EXPECT_EQ(lsr & kLsrBreak, 0);
    EXPECT_EQ(lsr & kLsrFifoError, kLsrFifoError);
    EXPECT_EQ(p.in(0), 0x11);
    EXPECT_EQ(p.in(0), 0x22);
    // Now at the top: line status interrupt, break and framing shown once.
    EXPECT_EQ(p.in(reg::kIir), 0xC6);
    lsr = p.in(reg::kLsr);
    EXPECT_EQ(lsr & (kLsrBreak | kLsrFraming | kLsrFifoError),
              kLsrBreak | kLsrFraming | kLsrFifoError);
    // The first status read cleared break and framing, though the 0x00 itself still waits to be
    // read.
    EXPECT_EQ(p.in(reg::kLsr) & (kLsrBreak | kLsrFraming), 0);
    EXPECT_EQ(p.in(0), 0x00);
    EXPECT_EQ(p.in(reg::kLsr)&kLsrFifoError, 0);
    EXPECT_EQ(p.in(reg::kIir), 0xC1);
}

TEST(Uart16550, AFullFifoLosesTheNextCharacterAndReportsTheOverrun) {
    Programmed p;
    for (int i = 0; i < 17; ++i) p.send(static_cast<std::uint8_t>(i));
    EXPECT_EQ(p.uart.overruns(), 1u);
    // Sixteen waiting characters are also past the trigger level, but line status has the higher
    // priority, so 0xC6 shows and not 0xC4.
    EXPECT_EQ(p.in(reg::kIir), 0xC6);
    EXPECT_EQ(p.in(reg::kLsr)&kLsrOverrun, kLsrOverrun);
    EXPECT_EQ(p.in(reg::kLsr)&kLsrOverrun, 0);
    // The FIFO keeps 0 to 15; the character lost is the newest, 16.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.in(0), i);
}

TEST(Uart16550, A16450HasNoFifos) {
    Programmed p(Uart16550::Model::Uart16450);
    p.uart.write(reg::kFcr, 0x01, p.t);
    EXPECT_EQ(p.in(reg::kIir)&0xC0, 0);
    p.send(1);
    EXPECT_EQ(p.in(reg::kIir), 0x04);
    p.send(2);  // overwrites the holding register
    EXPECT_EQ(p.in(reg::kLsr)&kLsrOverrun, kLsrOverrun);
    // Without FIFOs the newer character survives, the opposite of a full FIFO.
    EXPECT_EQ(p.in(0), 2);
    EXPECT_EQ(p.in(reg::kIir), 0x01);
}

TEST(Uart16550, CharactersGoOutAtTheLineRateAndABreakTakesTheLine) {
    Programmed p;
    p.uart.write(0, 0xA5, p.t);
    p.uart.write(0, 0x5A, p.t);
    // The first byte is already shifting and the second waits behind it, so neither empty bit may
    // show.
    EXPECT_EQ(p.in(reg::kLsr) & (kLsrThrEmpty | kLsrTxEmpty), 0);
    p.wait(kCharTime);
    ASSERT_EQ(p.peer.bytes.size(), 1u);
    EXPECT_EQ(p.peer.bytes[0].second, kCharTime);
    EXPECT_EQ(p.in(reg::kLsr) & (kLsrThrEmpty | kLsrTxEmpty), kLsrThrEmpty);
    p.wait(kCharTime);
    EXPECT_EQ(p.in(reg::kLsr)&kLsrTxEmpty, kLsrTxEmpty);
    EXPECT_TRUE(p.peer.all_readable);
    // Break on: what shifts meanwhile never arrives; the device sees the
    // break begin and end.
    p.uart.write(reg::kLcr, 0x43, p.t);
    p.uart.write(0, 0x00, p.t);
    p.uart.write(0, 0x00, p.t);
    // Both zeros must finish shifting while the break is on; that is why the next byte recorded is
    // 0xFF, the third after 0xA5 and 0x5A.
    p.wait(2 * kCharTime);
    p.uart.write(reg::kLcr, 0x03, p.t);
    p.uart.write(0, 0xFF, p.t);
    p.wait(kCharTime);
    ASSERT_EQ(p.peer.breaks.size(), 2u);
    EXPECT_TRUE(p.peer.breaks[0].first);
    EXPECT_FALSE(p.peer.breaks[1].first);
    ASSERT_EQ(p.peer.bytes.size(), 3u);
    EXPECT_EQ(p.peer.bytes[2].first, 0xFF);
    // Another rate arrives garbled.
    p.uart.write(reg::kLcr, 0x80, p.t);
    // Only the low half changes; the high half is still 0 from the set-up, so the divisor is 2, or
    // 57600 bit/s.
    p.uart.write(0, 0x02, p.t);
    EXPECT_EQ(p.in(0), 0x02);
    p.uart.write(reg::kLcr, 0x03, p.t);
    p.uart.write(0, 0x11, p.t);
    // At half the rate one character lasts 100 units, two of the device's character times.
    p.wait(2 * kCharTime);
    EXPECT_FALSE(p.peer.all_readable);
}

TEST(Uart16550, ModemStatusShowsTheDevicesLinesAndTheirChanges) {
    Programmed p;
    EXPECT_EQ(p.in(reg::kMsr)&kMsrCts, kMsrCts);
    p.peer.lines = 0;
    // The peer announces nothing when its lines change; the register read itself has to find the
    // difference, and it also clears the change bit for the next read.
    std::uint8_t msr = p.in(reg::kMsr);
    EXPECT_EQ(msr & kMsrCts, 0);
    EXPECT_EQ(msr & 0x01, 0x01);  // CTS changed
    EXPECT_EQ(p.in(reg::kMsr)&0x01, 0);
    EXPECT_EQ(p.peer.mcr, 0x0B);
}

}  // namespace
