// Values of the control's members.
#include "phonectrl/control_values.h"

namespace mv::phonectrl {

std::string string_argument(BSTR s) {
    return com::ansi_from_bstr(s, kStringArgumentMax);
}

std::string caller_id_text(std::string_view number, std::string_view date, std::string_view name) {
    number = number.substr(0, kStringArgumentMax);
    date = date.substr(0, kStringArgumentMax);
    name = name.substr(0, kStringArgumentMax);
    std::string text(number);
    if (!date.empty() || !name.empty()) {
        text += '|';
        // A date of any other length is dropped but its bar stays: number 555, date 0102 and name
        // Bob give 555||Bob.
        if (date.size() == 8) text += date;
        if (!name.empty()) {
            text += '|';
            text += name;
        }
    }
    return text;
}

std::optional<DWORD> device_level(LONG level) {
    if (level < 0 || level > 32) return std::nullopt;
    // Level 31 gives 63488, but 32 * 2048 would be 65536, one past 16 bits, so the top step is set
    // apart.
    return level == 32 ? 0xFFFFu : static_cast<DWORD>(level) * 2048u;
}

std::optional<DWORD> record_parameter(LONG format, LONG max_seconds) {
    if (format < 0 || format > 4095 || max_seconds < 0 || max_seconds > 65535) return std::nullopt;
    // The limits keep the sum inside 32 bits: 4095 and 65535 give 0x0FFFFFFF.
    return static_cast<DWORD>(format) * 65536u + static_cast<DWORD>(max_seconds);
}

}  // namespace mv::phonectrl
