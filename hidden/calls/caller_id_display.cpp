/*
 * Turns the raw bytes of a caller-ID message into a line for display and a line for the log.
 * parse_caller_id() walks the type, length and value records and fills CallerIdFields;
 * caller_id_text() words those fields, and format_caller_id() chains the two. The log line
 * bypasses the parser and shows the bytes as they came, so it also covers data the parser drops.
 */
#include "hidden/calls/caller_id_display.h"

#include <cstdio>

namespace mv::hidden {
namespace {

constexpr std::uint8_t kDateTime = 0x01;
constexpr std::uint8_t kNumber = 0x02;
constexpr std::uint8_t kDialableNumber = 0x03;
// Has two meanings by position: a whole message with date and number when no header came before, a
// parameter in the number's place after one.
constexpr std::uint8_t kSdmfOrNoNumber = 0x04;
constexpr std::uint8_t kMessageWaiting = 0x06;
constexpr std::uint8_t kName = 0x07;
constexpr std::uint8_t kNoName = 0x08;
constexpr std::uint8_t kVisualMessageWaiting = 0x0B;
constexpr std::uint8_t kMdmfCallerId = 0x80;
constexpr std::uint8_t kMdmfMessageWaiting = 0x82;
constexpr std::uint8_t kDateAndNumber = 0x84;

constexpr std::size_t kDateDigits = 8;  // MMDDhhmm

// caller_id_text() compares names with these two texts to decide on the brackets, so parser and
// wording must share them.
constexpr const char* kOutOfArea = "Out Of Area";
constexpr const char* kBlocked = "Blocked";

// A value as text: its bytes up to the first zero.
std::string value_text(const std::uint8_t* value, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length && value[i] != 0; ++i)
        text.push_back(static_cast<char>(value[i]));
    return text;
}

// A number or name of the single letter O or P is an absence reason.
std::string with_absence_reason(std::string text) {
    // Only the whole text counts: "P" becomes "Blocked", while "Paul" stays.
    if (text == "O") return kOutOfArea;
    if (text == "P") return kBlocked;
    return text;
}

// "DD/MM hh:mm" from the eight digits MMDDhhmm.
std::string date_text(const std::uint8_t* digits) {
    // "12310845" gives "31/12 08:45". The characters are copied unchecked, so the caller must make
    // sure that eight bytes are there.
    const auto c = [digits](std::size_t i) { return static_cast<char>(digits[i]); };
    return {c(2), c(3), '/', c(0), c(1), ' ', c(4), c(5), ':', c(6), c(7)};
}

}  // namespace

CallerIdFields parse_caller_id(const std::uint8_t* data, std::size_t length) {
    CallerIdFields f;
    if (!data) return f;
    bool after_header = false;
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t type = data[at];
        // Also guarantees that the length byte exists, so the subtraction for `left` below cannot
        // wrap; with length 5 and a record at 3, it gives 0.
        if (type == 0 || at + 1 >= length) break;
        std::size_t size = data[at + 1];
        const std::uint8_t* value = data + at + 2;
        const std::size_t left = length - (at + 2);
        // A value cut by the end of the data reads as empty.
        const bool cut = size > left;
        // Clamping makes the step at the end of the loop land exactly on `length`, which ends the
        // walk.
        if (cut) size = left;
        const std::size_t used = cut ? 0 : size;
        switch (type) {
            case kDateTime:
                if (used == kDateDigits) f.date = date_text(value);
                break;
            case kNumber:
            case kDialableNumber:
                f.number = with_absence_reason(value_text(value, used));
                break;
            case kSdmfOrNoNumber:
                if (after_header) {
                    f.number = with_absence_reason(value_text(value, used));
                } else if (used > kDateDigits) {
                    f.date = date_text(value);
                    f.number =
                        with_absence_reason(value_text(value + kDateDigits, used - kDateDigits));
                }
                break;
            case kMessageWaiting:
            case kVisualMessageWaiting:
                f.absence = true;
                break;
            case kName:
            case kNoName:
                f.name = with_absence_reason(value_text(value, used));
                break;
            case kMdmfCallerId:
            case kMdmfMessageWaiting:
                // The parameters of the message follow inside it.
                after_header = true;
                // Steps over the type and length bytes only, so the next record read is the first
                // one inside the message: a header at 0 leads to 2, whatever size it states.
                at += 2;
                continue;
            case kDateAndNumber:
                if (used > kDateDigits) {
                    f.date = date_text(value);
                    f.number =
                        with_absence_reason(value_text(value + kDateDigits, used - kDateDigits));
                }
                // Set even if the value was too short to use, so a later 0x04 record reads as a
                // parameter.
                after_header = true;
                break;
            default:
                break;
        }
        // Unknown types are skipped by their length too. Each pass moves at least two bytes, so
        // empty values cannot stall the loop.
        at += 2 + size;
    }
    return f;
}

std::string caller_id_text(const CallerIdFields& f) {
    std::string text;
    if (f.name == kOutOfArea || f.name == kBlocked)
        text = "(" + f.name + ")";
    else
        text = f.name;
    // Name "Ann" with number "555" gives "Ann at 555"; a number alone stands without " at ".
    if (!f.number.empty()) {
        if (!text.empty()) text += " at ";
        text += f.number;
    }
    // A message-waiting record sets `absence`, so such a message without name or number gives an
    // empty text instead of "Unknown".
    if (text.empty() && !f.absence) text = "Unknown";
    return text;
}

std::string format_caller_id(const std::uint8_t* data, std::size_t length) {
    return caller_id_text(parse_caller_id(data, length));
}

std::string caller_id_log_line(const std::uint8_t* data, std::size_t length) {
    std::string line = " Caller-ID: ";
    // Null data leaves just the prefix.
    for (std::size_t i = 0; data && i < length; ++i) {
        const std::uint8_t b = data[i];
        if (b >= 32 && b <= 127) {
            line.push_back(static_cast<char>(b));
        } else {
            char hex[8];
            // Two digits at least, so 5 is written as "[05]"; with the brackets and the final zero
            // that takes five of the eight chars.
            std::snprintf(hex, sizeof hex, "[%.02X]", b);
            line += hex;
        }
    }
    return line;
}

}  // namespace mv::hidden
