/*
 * Simulates a controller being programmed over the break, DTR, RTS and OUT1 lines of a serial
 * port. lines() derives reset, clock and data from them and passes clock edges on: a rising edge
 * shifts a bit in, a falling edge puts the next bit out. Each eighth bit completes a byte for
 * byte_done, which waits for the enable sequence and then gathers four-byte instructions for
 * execute. The reply travels back through next_out_, one byte behind the input. Times passed in
 * must not run backwards, since pulses and delays are judged by comparing them.
 */
#include "sim/serial/avr_programmer.h"

#include <algorithm>
#include <cstdio>

namespace mv::sim::serial {
namespace {

constexpr MachineTime kMs = dk::kMachineUnitsPerSecond / 1000;
constexpr MachineTime kEraseDelay = 9 * kMs;
// 4.5 ms; multiplying first keeps the half in integer arithmetic.
constexpr MachineTime kWriteDelay = 9 * kMs / 2;
constexpr MachineTime kResetBeforeEnable = 20 * kMs;
constexpr std::uint8_t kEnable1 = 0xAC, kEnable2 = 0x53;
// Works as a mask only while kFlashBytes is a power of two.
constexpr std::uint32_t kWordMask = AvrProgrammer::kFlashBytes / 2 - 1;

std::uint32_t byte_address(const std::uint8_t* instruction) {
    // Bytes 1 and 2 hold a word address, and bit 3 of byte 0 picks the high byte of that word: 28
    // 00 10 is word 0x10, so byte 0x21.
    std::uint32_t word = ((std::uint32_t(instruction[1]) << 8) | instruction[2]) & kWordMask;
    return (word << 1) | ((instruction[0] & 0x08) ? 1 : 0);
}

}  // namespace

const char* violation_name(AvrProgrammer::ViolationKind kind) {
    switch (kind) {
        case AvrProgrammer::ViolationKind::DataWhileClockHigh:
            return "data changed while the clock was high";
        case AvrProgrammer::ViolationKind::InsideDelay:
            return "byte inside the erase or write delay (lost)";
        case AvrProgrammer::ViolationKind::EnableWithoutReset:
            return "programming enable without a reset pulse and 20 ms";
    }
    return "?";
}

AvrProgrammer::AvrProgrammer() : flash_(kFlashBytes, 0xFF) {}

// A cleared start offset takes effect when programming is next entered; the bit alignment of a
// running session stays as it is.
void AvrProgrammer::clear_faults() {
    never_in_sync_ = false;
    start_offset_ = 0;
    flipped_echoes_ = 0;
    stuck_.reset();
}

std::uint8_t AvrProgrammer::flash_byte(std::uint32_t address) const {
    address %= kFlashBytes;
    // The stuck value hides the stored one, which shows again once the fault is cleared.
    if (stuck_ && stuck_->address == address) return stuck_->value;
    return flash_[address];
}

void AvrProgrammer::load_flash(const std::vector<std::uint8_t>& image) {
    // Cells beyond a short image read as erased, and an image that is too long is cut.
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), flash_.size()), flash_.begin());
    lock_ = 0xFF;
}

void AvrProgrammer::violate(ViolationKind kind, MachineTime at) {
    violations_.push_back({kind, at});
    if (violations_.size() > kRecorded) violations_.pop_front();
}

std::uint8_t AvrProgrammer::echo_of(std::uint8_t byte) {
    if (flipped_echoes_ > 0) {
        --flipped_echoes_;
        // Only the lowest bit is wrong, so 0x53 comes back as 0x52, and each such echo uses up one
        // of the count.
        return byte ^ 0x01;
    }
    return byte;
}

void AvrProgrammer::lines(bool line_break, std::uint8_t mcr, MachineTime at) {
    std::uint8_t old = mcr_;
    line_break_ = line_break;
    mcr_ = mcr;
    bool dtr = mcr & kMcrDtr, rts = mcr & kMcrRts;
    bool reset;
    if (wiring_ == 0) {
        // In this wiring DTR serves twice. Its level when RTS rises decides whether the controller
        // runs; after that it is free to carry data without moving reset.
        if (rts && !(old & kMcrRts)) latched_run_ = dtr;
        reset = rts && latched_run_;
    } else {
        // Here reset is low when RTS and DTR differ, so programming means RTS on and DTR off, with
        // OUT1 as the clock and break as the data, both inverted.
        reset = rts == dtr;
    }
    bool sck = wiring_ == 0 ? !line_break : !(mcr & kMcrOut1);
    bool mosi = wiring_ == 0 ? !dtr : !line_break;

    if (reset != reset_high_) {
        if (reset) {
            released_at_ = at;
            sck_low_at_release_ = !sck;
        } else {
            // A pulse counts only if the clock was low at both its ends and it lasted longer than
            // zero. It is judged as reset falls, which also starts the wait before the enable.
            pulse_ok_ = sck_low_at_release_ && !sck && at > released_at_;
            held_at_ = at;
        }
        reset_high_ = reset;
    }
    bool programming = !reset && rts;
    if (programming && !programming_) {
        // The lines as they are now are where programming starts: no edge.
        enter_programming(at);
        sck_ = sck;
        mosi_ = mosi;
    }
    programming_ = programming;
    // Outside programming the levels are only followed, so no bit is shifted and no stale edge is
    // left for later.
    if (!programming) {
        sck_ = sck;
        mosi_ = mosi;
        return;
    }
    // The data must hold from the clock's rise to its fall.
    if (mosi != mosi_ && sck_rose_ && sck) violate(ViolationKind::DataWhileClockHigh, at);
    // The data level is stored before the clock is looked at, so if both change in one call the
    // rising edge samples the new bit.
    mosi_ = mosi;
    if (sck && !sck_) {
        sck_ = sck_rose_ = true;
        rising_edge(at);
    } else if (!sck && sck_) {
        sck_ = sck_rose_ = false;
        falling_edge();
    }
}

void AvrProgrammer::enter_programming(MachineTime at) {
    // A clock that is already high on entry has not been seen to rise, so data changes under it
    // are no violation.
    sck_rose_ = false;
    // An offset of 3 makes the first byte complete after five clocks and shifts all later byte
    // boundaries with it. The start time is set here because rising_edge sets it only when the bit
    // count is 0.
    bits_ = start_offset_;
    shift_in_ = 0;
    byte_start_ = first_byte_start_ = at;
    previous_ = 0;
    enable_step_ = 0;
    enabled_ = false;
    instruction_bytes_ = 0;
    next_out_ = 0xFF;
    load_out_ = false;
    out_ = 0xFF;
    out_bit_ = 7;
    miso_ = true;
}

void AvrProgrammer::rising_edge(MachineTime at) {
    if (bits_ == 0) byte_start_ = at;
    // The most significant bit comes first.
    shift_in_ = static_cast<std::uint8_t>((shift_in_ << 1) | (mosi_ ? 1 : 0));
    if (++bits_ < 8) return;
    bits_ = 0;
    std::uint8_t byte = shift_in_;
    shift_in_ = 0;
    byte_done(byte, at);
    // Set after byte_done has chosen the reply, so the falling edge of this same clock puts out
    // its top bit and the rest follows during the next byte.
    load_out_ = true;
}

void AvrProgrammer::falling_edge() {
    if (load_out_) {
        out_ = next_out_;
        out_bit_ = 7;
        load_out_ = false;
    } else if (out_bit_ > 0) {
        --out_bit_;
    }
    miso_ = (out_ >> out_bit_) & 1;
}

void AvrProgrammer::byte_done(std::uint8_t byte, MachineTime at) {
    if (!enabled_) {
        // Waiting for programming enable, in the controller's own alignment.
        if (enable_step_ == 0) {
            // Any two neighbouring bytes AC 53 match, as long as they fall on this side's byte
            // boundaries. When never in sync, the replies stay 0xFF.
            if (!never_in_sync_ && previous_ == kEnable1 && byte == kEnable2) {
                // first_byte_start_ is still the start of the byte before this one, the AC,
                // because it moves on only at the end of each call. A breach is recorded, yet the
                // enable goes ahead.
                if (!pulse_ok_ || first_byte_start_ - held_at_ < kResetBeforeEnable)
                    violate(ViolationKind::EnableWithoutReset, at);
                instruction_[0] = kEnable1;
                instruction_[1] = kEnable2;
                instruction_start_ = first_byte_start_;
                enable_step_ = 3;
                // Goes out during the third byte, where the sender can see that both sides are in
                // step.
                next_out_ = kEnable2;
            } else {
                next_out_ = 0xFF;
            }
        } else if (enable_step_ == 3) {
            instruction_[2] = byte;
            enable_step_ = 4;
            next_out_ = byte;
        } else {
            instruction_[3] = byte;
            // The enable instruction is recorded here because it never passes through execute.
            instructions_.push_back(
                {instruction_start_,
                 {instruction_[0], instruction_[1], instruction_[2], instruction_[3]}});
            if (instructions_.size() > kRecorded) instructions_.pop_front();
            enabled_ = true;
            enable_step_ = 0;
            instruction_bytes_ = 0;
            next_out_ = echo_of(byte);
        }
        previous_ = byte;
        first_byte_start_ = byte_start_;
        return;
    }
    // A lost byte returns before it is counted, so the first byte after the delay takes the place
    // the lost one would have had in the instruction.
    if (at < busy_until_) {
        violate(ViolationKind::InsideDelay, at);
        return;
    }
    if (instruction_bytes_ == 0) instruction_start_ = byte_start_;
    instruction_[instruction_bytes_++] = byte;
    next_out_ = echo_of(byte);
    // The address is complete after three bytes, so the flash content can go out during the
    // fourth. The mask ignores bit 3, which lets both 0x20 and 0x28 through.
    if (instruction_bytes_ == 3 && (instruction_[0] & 0xF7) == 0x20) {
        std::uint32_t address = byte_address(instruction_);
        // With lock bits 1 and 2 both cleared, reads give 0xFF whatever the flash holds.
        next_out_ = (lock_ & 0x06) == 0 ? 0xFF : flash_byte(address);
    }
    if (instruction_bytes_ == 4) {
        execute(at);
        instruction_bytes_ = 0;
    }
    previous_ = byte;
}

void AvrProgrammer::execute(MachineTime at) {
    const std::uint8_t* b = instruction_;
    instructions_.push_back({instruction_start_, {b[0], b[1], b[2], b[3]}});
    if (instructions_.size() > kRecorded) instructions_.pop_front();
    if (b[0] == kEnable1 && (b[1] & 0xE0) == 0x80) {
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        // Erasing is the only instruction that sets lock bits again.
        lock_ = 0xFF;
        busy_until_ = at + kEraseDelay;
    } else if (b[0] == kEnable1 && (b[1] & 0xE0) == 0xE0) {
        // The OR leaves only bits 1 and 2 open to change and the AND can only clear them: E0 turns
        // 0xFF into 0xF9, which blocks both reading and writing.
        lock_ &= static_cast<std::uint8_t>(b[1] | 0xF9);
        busy_until_ = at + kWriteDelay;
    } else if ((b[0] & 0xF7) == 0x40) {
        std::uint32_t address = byte_address(b);
        // Writing can only clear bits, so 0x0F over 0xF0 leaves 0x00 until an erase. With lock bit
        // 1 cleared or at the stuck address nothing is stored, but the delay runs all the same.
        if ((lock_ & 0x02) && !(stuck_ && stuck_->address == address)) flash_[address] &= b[3];
        busy_until_ = at + kWriteDelay;
    }
}

std::string AvrProgrammer::state_text() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "wiring=%d reset=%s programming=%s enabled=%s lock=0x%02x violations=%zu "
                  "instructions=%zu\n",
                  wiring_, reset_high_ ? "high" : "low", programming_ ? "yes" : "no",
                  enabled_ ? "yes" : "no", lock_, violations_.size(), instructions_.size());
    return text;
}

std::string AvrProgrammer::violations_text() const {
    std::string text;
    for (const Violation& v : violations_) {
        char line[96];
        std::snprintf(line, sizeof line, "%lld.%03lld ms %s\n", static_cast<long long>(v.at / kMs),
                      static_cast<long long>(v.at % kMs * 1000 / kMs), violation_name(v.kind));
        text += line;
    }
    return text;
}

std::string AvrProgrammer::instructions_text() const {
    std::string text;
    for (const Instruction& i : instructions_) {
        char line[48];
        std::snprintf(line, sizeof line, "%02x %02x %02x %02x\n", i.bytes[0], i.bytes[1],
                      i.bytes[2], i.bytes[3]);
        text += line;
    }
    return text;
}

std::string AvrProgrammer::flash_text(std::uint32_t from, std::uint32_t count) const {
    from = std::min<std::uint32_t>(from, kFlashBytes);
    std::uint32_t end;
    // A count of 0 means up to the last byte that is not 0xFF; if there is none, the text is
    // empty.
    if (count == 0) {
        end = from;
        for (std::uint32_t a = from; a < kFlashBytes; ++a)
            if (flash_byte(a) != 0xFF) end = a + 1;
    } else {
        end = std::min<std::uint32_t>(kFlashBytes, from + count);
    }
    std::string text;
    // Rows start at `from` and are not aligned: 5 gives rows 0005 and 0015.
    for (std::uint32_t a = from; a < end; a += 16) {
        char line[16];
        std::snprintf(line, sizeof line, "%04x:", static_cast<unsigned>(a & 0xFFFF));
        text += line;
        for (std::uint32_t i = a; i < std::min(a + 16, end); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", flash_byte(i));
            text += hex;
        }
        text += '\n';
    }
    return text;
}

}  // namespace mv::sim::serial
