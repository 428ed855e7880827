/*
 * Converts digits between raw event codes, event values with their origin, characters and the
 * sub-codes of command 140. No function keeps state, and the character is the step between an
 * event value and a sub-code.
 */
#include "common/dtmf_digits.h"

#include "common/device_event_codes.h"

namespace mv {

FoldedEvent fold_digit_event(DWORD code, DWORD parameter) {
    using namespace device_event;
    if (code >= kDtmfRawFirst && code <= kDtmfRawLast) return {kDtmf, code - kDtmfRawFirst};
    if (code >= kPulseRawFirst && code <= kPulseRawLast)
        return {kPulseDigit, code - kPulseRawFirst};
    return {code, parameter};
}

char event_digit_char(DWORD digit_value) {
    // Ordered by event value, not by sub-code: '*' is 14 here but 10 in dial_subcode_for_char.
    constexpr char kKeys[] = "0123456789ABCD*#";
    return digit_value < 16 ? kKeys[digit_value] : 0;
}

DWORD event_digit_value(char c) {
    for (DWORD v = 0; v < 16; ++v)
        if (event_digit_char(v) == c) return v;
    // Through unsigned char, so that a character above 0x7F is not sign-extended.
    return static_cast<unsigned char>(c);
}

std::optional<DWORD> dial_subcode_for_char(char c) {
    if (c >= '0' && c <= '9') return static_cast<DWORD>(c - '0');
    if (c == '*' || c == '.') return 10;
    if (c == '#') return 11;
    if (c >= 'A' && c <= 'D') return static_cast<DWORD>(12 + (c - 'A'));
    if (c >= 'a' && c <= 'd') return static_cast<DWORD>(12 + (c - 'a'));
    return std::nullopt;
}

std::optional<DWORD> pulse_subcode_for_char(char c) {
    if (c >= '0' && c <= '9') return static_cast<DWORD>(16 + (c - '0'));
    return std::nullopt;
}

DigitWithOrigin split_digit_origin(DWORD parameter) {
    using namespace device_event;
    DWORD origin = kOriginUnknown;
    // The local bit wins when both are set: 0x18005 gives digit 5, origin 1.
    if (parameter & kOriginLocalBit)
        origin = kOriginLocal;
    else if (parameter & kOriginLineBit)
        origin = kOriginLine;
    return {parameter & kDigitParameterMask, origin};
}

}  // namespace mv
