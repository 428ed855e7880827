#include "usb/caller_id_display.h"

#include <algorithm>

#include "common/caller_id_date.h"

namespace mv::kdxusb {

namespace {

constexpr char kPrivate[] = "Private";

// Parameter and message types the display reads.
constexpr BYTE kEnd = 0x00;
constexpr BYTE kDateTime = 0x01;
constexpr BYTE kNumber = 0x02;
constexpr BYTE kDialableNumber = 0x03;
constexpr BYTE kSingleDataOrNoNumber = 0x04;
constexpr BYTE kMessageWaiting = 0x06;
constexpr BYTE kName = 0x07;
constexpr BYTE kNoName = 0x08;
constexpr BYTE kVisualMessageWaiting = 0x0B;
constexpr BYTE kMultipleDataCallerId = 0x80;
constexpr BYTE kMultipleDataMessageWaiting = 0x82;
constexpr BYTE kDateAndNumber = 0x84;

constexpr std::size_t kDateDigits = 8;
constexpr BYTE kMessageWaitingOn = 'B';

struct Parts {
    std::string name;
    std::string number;
    std::string date;
    bool date_seen = false;
    bool message_waiting_seen = false;
    bool message_waiting_on = false;
};

// A value as text: its bytes up to a zero byte.
std::string text_of(const BYTE* value, std::size_t n) {
    const std::size_t k = static_cast<std::size_t>(std::find(value, value + n, 0) - value);
    return std::string(reinterpret_cast<const char*>(value), k);
}

// One byte 'O' or 'P' is the reason a number or name is absent; any other
// value is the text itself.
std::string reason_or_text(const BYTE* value, std::size_t n) {
    if (n == 1 && value[0] == 'O') return CALLER_ID_OUT_OF_AREA;
    if (n == 1 && value[0] == 'P') return kPrivate;
    return text_of(value, n);
}

std::string date_of(const BYTE* digits) {
    char text[CALLER_ID_DATE_TEXT_SIZE];
    FormatCallerIdDateDM(reinterpret_cast<const char*>(digits), text);
    return text;
}

// A caller-ID message of a single data: the eight date characters, then the
// number or the reason for its absence.
void single_data(const BYTE* value, std::size_t n, Parts& p) {
    if (n <= kDateDigits) return;
    p.date = date_of(value);
    p.date_seen = true;
    p.number = reason_or_text(value + kDateDigits, n - kDateDigits);
}

bool is_reason(const std::string& text) {
    return text == CALLER_ID_OUT_OF_AREA || text == kPrivate;
}

}  // namespace

std::string caller_id_display_text(const BYTE* message, std::size_t length) {
    if (!message) length = 0;
    Parts p;
    bool multiple_data = false;
    std::size_t pos = 0;
    // Each parameter: a type byte, a length byte and the value; a length
    // that runs past the end is cut to the end and its value kept.
    while (pos + 1 < length && message[pos] != kEnd) {
        const BYTE type = message[pos];
        std::size_t n = message[pos + 1];
        pos += 2;
        if (type == kMultipleDataCallerId || type == kMultipleDataMessageWaiting) {
            // The message's parameters follow at once.
            multiple_data = true;
            continue;
        }
        n = std::min(n, length - pos);
        const BYTE* value = message + pos;
        switch (type) {
            case kDateTime:
                p.date_seen = true;
                if (n == kDateDigits) p.date = date_of(value);
                break;
            case kNumber:
            case kDialableNumber:
                p.number = text_of(value, n);
                break;
            case kSingleDataOrNoNumber:
                if (multiple_data)
                    p.number = reason_or_text(value, n);
                else
                    single_data(value, n, p);
                break;
            case kDateAndNumber:
                single_data(value, n, p);
                multiple_data = true;
                break;
            case kMessageWaiting:
                p.message_waiting_seen = true;
                p.message_waiting_on = n > 0 && value[0] == kMessageWaitingOn;
                break;
            case kName:
                p.name = text_of(value, n);
                break;
            case kNoName:
                p.name = reason_or_text(value, n);
                break;
            case kVisualMessageWaiting:
                p.message_waiting_seen = true;
                p.message_waiting_on = n > 0 && value[0] != 0;
                break;
            default:
                break;
        }
        pos += n;
    }

    std::string out;
    if (!p.name.empty()) out = is_reason(p.name) ? "(" + p.name + ")" : p.name;
    if (!p.number.empty()) {
        if (!out.empty()) out += " ; ";
        out += p.number;
    }
    if (p.date_seen) out += " ; " + p.date;
    if (p.message_waiting_seen) out += p.message_waiting_on ? " ; VM On" : " ; VM Off";
    if (out.empty() && !p.message_waiting_seen) out = " ; Unknown";
    if (out.size() > kDisplayTextMax) out.resize(kDisplayTextMax);
    return out;
}

}  // namespace mv::kdxusb
