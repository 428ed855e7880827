// The serial adapter's controller as its serial programming interface shows
// it (the In-System Programming of the AVR data sheets), on the modem-control
// lines of the PC's UART: the clock SCK, the data MOSI toward the controller,
// its answers on MISO (the PC's CTS) and its RESET.
//
// Wiring. Two programming wirings exist; the adapter has one of them:
// (wiring 0 unless told otherwise)
//   wiring 0: SCK is high while the PC's line is not in BREAK, MOSI is high
//             while DTR is off, CTS is on while MISO is low; RESET follows
//             RTS pulses: when RTS comes on while DTR is on the controller
//             runs, while DTR is off it stays in reset (and RTS off holds
//             it in reset).
//   wiring 1: SCK is high while OUT1 is off, MOSI is high while the line is
//             not in BREAK, CTS as above; RESET is high (running) while RTS
//             and DTR are both on or both off.
// With either wiring the device's normal reset (an RTS pulse with DTR on)
// and its normal operation (DTR and RTS on) keep the controller running.
//
// Programming: the controller is in programming while its RESET is low with
// RTS on (a reset that the normal protocol never makes). It samples MOSI on
// the rising edge of SCK and changes MISO on the falling one, most
// significant bit first. Waiting for programming enable it answers nothing
// (MISO high) until it has received 0xAC and 0x53 in its own byte alignment:
// then it answers 0x53 in the third byte and is enabled after the fourth.
// Enabled, it takes instructions of four bytes and echoes each byte one
// byte later; a read of program memory (0x20/0x28, word address high, low)
// answers the byte in the fourth. It keeps a flash of 4096 words (8 KiB),
// erased by 0xAC 0x80, written byte by byte by 0x40 (low byte) and 0x48
// (high byte), where a write can only clear bits, and the lock bits 1 and 2
// (0xAC 0xE0...; programmed bits are 0; lock bit 1 stops writes, both stop
// reads, which then answer 0xFF); an erase clears them.
//
// What it records: every instruction it took (with its time), and the
// violations of the minimum times: data changed while SCK was high after
// its rising edge (before it fell), a byte
// that came inside the erase (9 ms) or write (4.5 ms) delay (that byte is
// lost), programming enable without a positive RESET pulse with SCK low
// before it and 20 ms of reset after it.
//
// Faults: never in sync; a start offset of n bits (it counts n bits of a
// byte before the first comes); echoes with bit 0 flipped (the next n); a
// stuck cell (one byte address that keeps a value).
//
// Pure logic on the machine's time, called by the adapter.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/serial/uart16550.h"

namespace mv::sim::serial {

class AvrProgrammer {
  public:
    static constexpr std::uint32_t kFlashBytes = 8192;
    static constexpr std::size_t kRecorded = 4096;

    enum class ViolationKind { DataWhileClockHigh, InsideDelay, EnableWithoutReset };
    struct Violation {
        ViolationKind kind;
        MachineTime at;
    };
    struct Instruction {
        MachineTime at;
        std::uint8_t bytes[4];
    };

    AvrProgrammer();

    void set_wiring(int wiring) { wiring_ = wiring == 0 ? 0 : 1; }
    int wiring() const { return wiring_; }

    // The PC's lines as they are now: its line's BREAK and its modem control.
    void lines(bool line_break, std::uint8_t mcr, MachineTime at);
    // The controller is held for programming: the device's protocol stops.
    bool programming() const { return programming_; }
    // The controller's RESET is high: it runs.
    bool reset_high() const { return reset_high_; }
    // The controller's data line toward the PC (true: high).
    bool miso() const { return miso_; }

    // Faults.
    void set_never_in_sync(bool on) { never_in_sync_ = on; }
    void set_start_offset(int bits) { start_offset_ = bits & 7; }
    void set_flipped_echoes(int count) { flipped_echoes_ = count; }
    void set_stuck_cell(std::uint32_t address, std::uint8_t value) {
        stuck_ = Stuck{address % kFlashBytes, value};
    }
    void clear_faults();

    // The flash by byte address (word address × 2, + 1 for the high byte).
    std::uint8_t flash_byte(std::uint32_t address) const;
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    // The image from address 0, the rest erased; the lock bits cleared.
    void load_flash(const std::vector<std::uint8_t>& image);
    void clear_flash() { load_flash({}); }
    std::uint8_t lock_bits() const { return lock_; }

    const std::deque<Violation>& violations() const { return violations_; }
    void clear_violations() { violations_.clear(); }
    const std::deque<Instruction>& instructions() const { return instructions_; }
    void clear_instructions() { instructions_.clear(); }

    // For the tool: the state, the violations and instructions as text, and
    // the flash as hexadecimal lines (16 bytes each) of `count` bytes from
    // `from` (count 0: up to the last byte that is not erased).
    std::string state_text() const;
    std::string violations_text() const;
    std::string instructions_text() const;
    std::string flash_text(std::uint32_t from, std::uint32_t count) const;

  private:
    struct Stuck {
        std::uint32_t address;
        std::uint8_t value;
    };

    bool reset_high(std::uint8_t mcr, std::uint8_t old_mcr) const;
    void enter_programming(MachineTime at);
    void rising_edge(MachineTime at);
    void falling_edge();
    void byte_done(std::uint8_t byte, MachineTime at);
    void execute(MachineTime at);
    void violate(ViolationKind kind, MachineTime at);
    std::uint8_t echo_of(std::uint8_t byte);

    int wiring_ = 0;

    // The lines.
    bool line_break_ = false;
    std::uint8_t mcr_ = 0;
    bool sck_ = false;
    bool sck_rose_ = false;  // SCK rose in programming and has not fallen
    bool mosi_ = false;
    bool latched_run_ = true;  // wiring 0: how the last RTS pulse left RESET
    bool reset_high_ = true;
    bool programming_ = false;

    // The reset pulse before programming.
    MachineTime released_at_ = 0;  // RESET went high
    bool sck_low_at_release_ = false;
    bool pulse_ok_ = false;  // the last release was a pulse with SCK low
    MachineTime held_at_ = 0;

    // The serial interface.
    int bits_ = 0;
    std::uint8_t shift_in_ = 0;
    MachineTime byte_start_ = 0;
    MachineTime first_byte_start_ = 0;  // of the byte before the last one
    std::uint8_t previous_ = 0;
    int enable_step_ = 0;  // 3, 4: bytes of programming enable still to come
    bool enabled_ = false;
    std::uint8_t instruction_[4] = {};
    int instruction_bytes_ = 0;
    MachineTime instruction_start_ = 0;
    std::uint8_t next_out_ = 0xFF;
    bool load_out_ = false;
    std::uint8_t out_ = 0xFF;
    int out_bit_ = 7;
    bool miso_ = true;
    MachineTime busy_until_ = 0;

    // Memory.
    std::vector<std::uint8_t> flash_;
    std::uint8_t lock_ = 0xFF;

    // Faults.
    bool never_in_sync_ = false;
    int start_offset_ = 0;
    int flipped_echoes_ = 0;
    std::optional<Stuck> stuck_;

    std::deque<Violation> violations_;
    std::deque<Instruction> instructions_;
};

// "data changed while the clock was high" and the like.
const char* violation_name(AvrProgrammer::ViolationKind kind);

}  // namespace mv::sim::serial
