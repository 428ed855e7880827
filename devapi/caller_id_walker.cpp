// The caller-ID parameter walker.
#include "devapi/caller_id_walker.h"

#include <algorithm>
#include <cstring>

#include "common/caller_id_date.h"

namespace mv {

namespace {

// Bytes of date digits at the head of an SDMF caller-ID value.
constexpr std::size_t kDateDigits = 8;

enum class Indicator { none, on, off };

struct Walk {
    CallerIdTexts texts;
    Indicator indicator = Indicator::none;
    bool multiple_data = false;
};

template <std::size_t N>
void copy_text(char (&text)[N], const BYTE* value, std::size_t length) {
    std::size_t n = std::min(length, N - 1);
    if (n != 0) std::memcpy(text, value, n);
    text[n] = '\0';
}

// A value of eight date digits followed by a number or an absence reason; only
// a value longer than the digits carries anything.
void date_and_number(Walk& w, const BYTE* value, std::size_t length) {
    if (length <= kDateDigits) return;
    FormatCallerIdDateDM(reinterpret_cast<const char*>(value), w.texts.date_time);
    FormatCallerIdAbsence(w.texts.number, sizeof w.texts.number, value + kDateDigits,
                          length - kDateDigits);
}

// The first byte of an empty value reads as 0.
BYTE first_byte(const BYTE* value, std::size_t length) {
    return length != 0 ? value[0] : 0;
}

void handle_parameter(Walk& w, BYTE type, const BYTE* value, std::size_t length) {
    switch (type) {
        case CID_DATE_TIME:
            if (length == kDateDigits)
                FormatCallerIdDateDM(reinterpret_cast<const char*>(value), w.texts.date_time);
            break;
        case CID_NUMBER:
        case CID_DIALABLE_NUMBER:
            copy_text(w.texts.number, value, length);
            break;
        case CID_SDMF_OR_NO_NUMBER:
            if (w.multiple_data)
                FormatCallerIdAbsence(w.texts.number, sizeof w.texts.number, value, length);
            else
                date_and_number(w, value, length);
            break;
        case CID_DATE_AND_NUMBER:
            date_and_number(w, value, length);
            w.multiple_data = true;
            break;
        case CID_SDMF_MESSAGE_WAITING:
            w.indicator = first_byte(value, length) == 0x42 ? Indicator::on : Indicator::off;
            break;
        case CID_VISUAL_MESSAGE_WAITING:
            w.indicator = first_byte(value, length) != 0 ? Indicator::on : Indicator::off;
            break;
        case CID_NAME:
            copy_text(w.texts.name, value, length);
            break;
        case CID_NO_NAME:
            FormatCallerIdAbsence(w.texts.name, sizeof w.texts.name, value, length);
            break;
        default:
            break;  // parameters of no interest are stepped over
    }
}

}  // namespace

CallerIdTexts translate_caller_id(const BYTE* data, std::size_t length) {
    Walk w;
    if (data == nullptr) length = 0;
    std::size_t pos = 0;
    while (pos < length) {
        BYTE type = data[pos];
        if (type == CID_END) break;
        if (length - pos < 2) break;  // a type byte without its length byte
        std::size_t value_length = data[pos + 1];
        pos += 2;
        if (type == CID_MDMF_CALLER_ID || type == CID_MDMF_MESSAGE_WAITING) {
            // The message's parameters follow its length byte.
            w.multiple_data = true;
            continue;
        }
        const BYTE* value = data + pos;
        std::size_t left = length - pos;
        if (value_length > left) {
            // Cut by the end of the data: the parameter counts as one with an
            // empty value (a text parameter gives an empty text), and the walk
            // ends after it. The caller's data is left as it is.
            handle_parameter(w, type, value, 0);
            break;
        }
        handle_parameter(w, type, value, value_length);
        pos += value_length;
    }
    switch (w.indicator) {
        case Indicator::on:
            std::memcpy(w.texts.message_waiting, CALLER_ID_MWI_ON, sizeof CALLER_ID_MWI_ON);
            break;
        case Indicator::off:
            std::memcpy(w.texts.message_waiting, CALLER_ID_MWI_OFF, sizeof CALLER_ID_MWI_OFF);
            break;
        case Indicator::none:
            break;
    }
    return w.texts;
}

}  // namespace mv
