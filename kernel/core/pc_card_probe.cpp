#include "kernel/core/pc_card_probe.h"

#include "kernel/core/uart_registers.h"
#include "platform/driverkit/kernel.h"

namespace mv::kernel {
namespace {

constexpr int kRegisterPolls = 1000;
constexpr dk::MachineTime kCharacterWait = dk::machine_units_from_us(20000);
// A machine whose clock stands still still ends the wait.
constexpr int kCharacterPolls = 200000;
// The card streams while it tells its string, so a reader held up long
// enough for the receive FIFO to fill loses characters: the string is asked
// for again, this many times in all.
constexpr int kStringAttempts = 5;

struct SavedUart {
    std::uint8_t lcr, mcr, ier, dll, dlm;
};

SavedUart save(const dk::PortRange& p) {
    SavedUart s{};
    s.lcr = p.in(uart::kLineControl);
    s.mcr = p.in(uart::kModemControl);
    s.ier = p.in(uart::kInterruptEnable);
    p.out(uart::kLineControl, static_cast<std::uint8_t>(s.lcr | uart::kLcrDlab));
    s.dll = p.in(uart::kData);
    s.dlm = p.in(uart::kInterruptEnable);
    p.out(uart::kLineControl, s.lcr);
    return s;
}

void restore(const dk::PortRange& p, const SavedUart& s) {
    p.out(uart::kInterruptEnable, uart::kIerOff);
    p.out(uart::kModemControl, s.mcr);
    p.out(uart::kFifoControl, 0x00);
    p.out(uart::kLineControl, uart::kLcrDlab);
    p.out(uart::kData, s.dll);
    p.out(uart::kInterruptEnable, s.dlm);
    p.out(uart::kLineControl, static_cast<std::uint8_t>(s.lcr & ~uart::kLcrDlab));
    p.out(uart::kInterruptEnable, s.ier);
    p.out(uart::kLineControl, s.lcr);
}

bool poll_line_control(const dk::PortRange& p, bool (*done)(std::uint8_t)) {
    for (int polls = 0; polls < kRegisterPolls; ++polls)
        if (done(p.in(uart::kLineControl))) return true;
    return false;
}

// Reads until `wanted` arrives, sending 0x00 whenever the transmitter is
// empty; false when the character's time is up.
bool wait_for(const dk::PortRange& p, char wanted) {
    const dk::MachineTime deadline = dk::machine_time() + kCharacterWait;
    for (int polls = 0; polls < kCharacterPolls; ++polls) {
        const std::uint8_t lsr = p.in(uart::kLineStatus);
        if (lsr & uart::kLsrDataReady) {
            if (p.in(uart::kData) == static_cast<std::uint8_t>(wanted)) return true;
        } else if (lsr & uart::kLsrThrEmpty) {
            p.out(uart::kData, 0x00);
        }
        if (dk::machine_time() > deadline) return false;
    }
    return false;
}

// Empties the receiver and waits for the string, a character at a time.
bool string_arrives(const dk::PortRange& p) {
    p.out(uart::kFifoControl, uart::kFcrClearTrigger14);
    p.in(uart::kLineStatus);
    p.in(uart::kData);
    for (char c : kPcCardIdentification)
        if (!wait_for(p, c)) return false;
    return true;
}

// With `interrupts` the UART's receive interrupt is on while the string
// comes, as the driver that takes the card has it; without, the UART raises
// nothing, so that a probe cannot hold a line that another UART shares.
bool identify(const dk::PortRange& p, bool interrupts) {
    p.out(uart::kLineControl, uart::kLcrDlab);
    if (!poll_line_control(p, [](std::uint8_t v) { return v == uart::kLcrDlab; })) return false;
    p.out(uart::kData, 0x01);
    p.out(uart::kInterruptEnable, 0x00);
    if (!poll_line_control(p, [](std::uint8_t v) { return v != 0; })) return false;
    p.out(uart::kLineControl, uart::kLcr8N1);
    p.out(uart::kModemControl, uart::kMcrOpen);
    p.out(uart::kFifoControl, uart::kFcrEnable);
    if ((p.in(uart::kInterruptId)&0xC0) != 0xC0) return false;
    if (interrupts) p.out(uart::kInterruptEnable, uart::kIerReceive);
    for (int attempt = 1;; ++attempt) {
        if (string_arrives(p)) return true;
        if (attempt == kStringAttempts) return false;
        // The lines fall and rise again, and the card starts its string anew.
        p.out(uart::kModemControl, 0x00);
        p.out(uart::kModemControl, uart::kMcrOpen);
    }
}

}  // namespace

bool probe_pc_card(const dk::PortRange& port, FoundCard found) {
    const SavedUart saved = save(port);
    const bool card = identify(port, found == FoundCard::Take);
    if (card && found == FoundCard::Take)
        port.out(uart::kInterruptEnable, uart::kIerOff);
    else
        restore(port, saved);
    return card;
}

}  // namespace mv::kernel
