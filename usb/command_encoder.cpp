/*
 * Translates numeric device commands into output reports. encode_command() answers the three
 * threshold commands with a report of their own and applies the others to the caller's state
 * report, then returns a copy of it to send. That state accumulates: each command changes its own
 * bits and leaves the rest, except the reset, which reloads the defaults. After sending,
 * after_state_sent() has to be called on the same state to take out what must go out once.
 */
#include "usb/command_encoder.h"

namespace mv::kdxusb {

namespace {

using std::uint8_t;

// Bits of value outside the mask are dropped, so a caller's oversized data cannot spill into
// neighbouring fields.
void set_bits(Report& r, int byte, uint8_t mask, uint8_t value) {
    r[byte] = static_cast<uint8_t>((r[byte] & ~mask) | (value & mask));
}

void set_bit(Report& r, int byte, uint8_t bit, bool on) {
    set_bits(r, byte, bit, on ? bit : 0);
}

bool is_one_of(DWORD c, std::initializer_list<DWORD> list) {
    for (DWORD x : list)
        if (x == c) return true;
    return false;
}

// The state-report commands; false for a command that is not one.
bool encode_state(Report& s, DWORD c, DWORD data) {
    // In the command families below, the low four bits pick the field and the high four carry its
    // value.
    const uint8_t h = static_cast<uint8_t>(c >> 4);
    const uint8_t d = static_cast<uint8_t>(data);
    switch (c) {
        case 2:
        case 18:
            set_bit(s, 13, 0x10, c == 2);
            return true;
        case 5:
        case 21:
            set_bit(s, 7, 0x40, c == 21);
            return true;
        case 11:
        case 27:
            // Command 11 has h = 0 and clears the bit; 27 has h = 1 and sets it.
            set_bit(s, 7, 0x20, h & 1);
            return true;
        case 14:
        case 30:
            set_bit(s, 5, 0x80, h & 1);
            return true;
        case 38:
        case 54:
            set_bit(s, 13, 0x20, c == 54);
            return true;
        case 43:
        case 59:
            set_bit(s, 5, 0x08, c == 59);
            return true;
        case 46:
        case 62:
            set_bit(s, 7, 0x10, h & 1);
            return true;
        case 63:
            set_state_defaults(s);
            // Set after the defaults, which would otherwise be able to overwrite it.
            s[output::kFlags] |= output::kResetMarker;
            return true;
        case 75:
        case 91:
            set_bit(s, 5, 0x10, c == 91);
            return true;
        case 126:
            set_bit(s, 13, 0x04, d & 1);
            return true;
        case 138:
            set_bit(s, 17, 0x02, d & 1);
            return true;
        case 140:
            // Five bits are kept: data 0x25 is stored as 5, and the top three bits belong to
            // another command family.
            set_bits(s, 6, 0x1F, d);
            return true;
        case 141:
            s[11] = d;
            return true;
        case 199:
            s[9] = d;
            return true;
        case 215:
            s[8] = d;
            return true;
        case 221:
            s[10] = d;
            return true;
        case 237:
            s[12] = d;
            return true;
        case 253:
            s[14] = d;
            return true;
        default:
            break;
    }
    if (is_one_of(c, {3, 19, 35, 51, 67, 83, 99, 115})) {
        // Command 83 has h = 5, stored in the top three bits as 0xA0.
        set_bits(s, 6, 0xE0, static_cast<uint8_t>(h << 5));
        return true;
    }
    if (is_one_of(c, {10, 26, 42, 58, 74, 90, 106, 122})) {
        set_bits(s, 5, 0x07, h);
        return true;
    }
    if (is_one_of(c, {13, 29, 45, 61})) {
        // Command 45 has h = 2, which becomes 0x08.
        set_bits(s, 7, 0x0C, static_cast<uint8_t>(h << 2));
        return true;
    }
    if (is_one_of(c, {68, 84, 100, 116})) {
        // Here h runs from 4 to 7, and the mask brings it to 0 to 3: command 100 gives 2.
        set_bits(s, 7, 0x03, h & 3);
        return true;
    }
    // 126 would fit the pattern but is a separate command, handled in the switch above.
    if (is_one_of(c, {78, 94, 110})) {
        set_bits(s, 13, 0x03, h & 3);
        return true;
    }
    return false;
}

}  // namespace

// Bytes 17 and 18 are skipped by the loops because part of them survives a reset: byte 17 loses
// its two lowest bits, byte 18 keeps just its top bit.
void set_state_defaults(Report& s) {
    for (int b = 0; b <= 16; ++b) s[b] = 0;
    for (std::size_t b = 19; b < s.size(); ++b) s[b] = 0;
    s[1] = output::kHeader1;
    s[2] = output::kHeader2;
    s[3] = output::kState;
    s[4] = 8;
    s[5] = 0x03;
    s[6] = 0x1F;
    // The same bits that commands 21, 27, 62 and 100 set: 0x40, 0x20, 0x10 and 2.
    s[7] = 0x72;
    s[8] = 2;
    s[9] = 95;
    s[10] = 100;
    s[11] = 70;
    s[12] = 100;
    s[17] &= static_cast<uint8_t>(~0x03);
    s[18] &= 0x80;
}

Report default_state_report() {
    // Zeroed first, since the defaults leave some bits of bytes 17 and 18 as they find them.
    Report r{};
    set_state_defaults(r);
    return r;
}

Encoded encode_command(Report& state, DWORD command, DWORD data) {
    Encoded e;
    // These leave the state untouched. The command selects one bit in byte 5: 136 gives 1, 152
    // gives 2, 168 gives 4; the data goes into three bytes alike.
    if (command == 136 || command == 152 || command == 168) {
        e.kind = Encoded::Kind::other;
        e.report = make_output_report(output::kDtmfThresholds);
        e.report[4] = 0;
        e.report[5] = static_cast<uint8_t>(1u << ((command >> 4) - 8));
        e.report[6] = e.report[7] = e.report[8] = static_cast<uint8_t>(data);
        return e;
    }
    // An unknown command changes nothing and returns the result as it was constructed.
    if (!encode_state(state, command, data)) return e;
    e.kind = Encoded::Kind::state;
    e.report = state;
    e.reset_input = command == 63;
    return e;
}

// The state is sent whole each time, so a tone or reset marker left in it would go out again with
// the next unrelated change.
void after_state_sent(Report& state) {
    set_bits(state, output::kTone, output::kToneMask, output::kNoTone);
    state[output::kFlags] &= static_cast<uint8_t>(~output::kResetMarker);
}

}  // namespace mv::kdxusb
