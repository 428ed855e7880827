// Digit events and digit values.
//
// The device reports a DTMF digit as one code 0x40 + digit and a pulse digit
// as 0x50 + digit. Every consumer folds them before use: 64..79 become 64 with
// the digit as parameter, 80..89 become 80 with the digit. Digit values (the
// parameter of events 64 and 80): 0..9 the digits, 10..13 the keys A..D, 14
// '*', 15 '#'. The dial sub-codes of device command 140 number the keys
// differently: 0..9, 10 '*', 11 '#', 12..15 A..D, 16..25 pulse digits 0..9.
//
// For events 64 and 95 the parameter may carry the digit's origin in bit 15
// (local telephone set) or bit 16 (the line); the digit is the low 15 bits.
#pragma once

#include <optional>

#include "platform/core/win_types.h"

namespace mv {

struct FoldedEvent {
    DWORD code;
    DWORD parameter;
    friend bool operator==(const FoldedEvent&, const FoldedEvent&) = default;
};

// Folds a DTMF or pulse digit code; any other code passes unchanged.
FoldedEvent fold_digit_event(DWORD code, DWORD parameter);

// The key of a digit value of events 64 and 80 ('0'..'9', 'A'..'D', '*', '#'),
// or 0 for a value outside 0..15.
char event_digit_char(DWORD digit_value);

// The digit value that stands for a character in events 64 and 95, the
// inverse of event_digit_char: 0..15 for the keys; any other character is a
// value of its own (the flash that switches lines, '!', is 33).
DWORD event_digit_value(char c);

// The DTMF sub-code of command 140 for a dial character: '0'..'9', '*' and
// '.' (10), '#' (11), 'A'..'D' or 'a'..'d' (12..15). Nothing for any other
// character.
std::optional<DWORD> dial_subcode_for_char(char c);

// The pulse sub-code of command 140 for a digit character '0'..'9' (16..25).
std::optional<DWORD> pulse_subcode_for_char(char c);

struct DigitWithOrigin {
    DWORD digit;   // the low 15 bits of the parameter
    DWORD origin;  // 1 local, 2 line, 0 unknown
    friend bool operator==(const DigitWithOrigin&, const DigitWithOrigin&) = default;
};

// Splits the parameter of event 64 or 95 into the digit and its origin.
DigitWithOrigin split_digit_origin(DWORD parameter);

}  // namespace mv
