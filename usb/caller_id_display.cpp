#include "usb/caller_id_display.h"

#include <cstring>

#include "common/caller_id_date.h"
#include "devapi/caller_id_walker.h"

namespace mv::kdxusb {

namespace {

constexpr char kPrivate[] = "Private";

// The walker names the 'P' reason "Blocked"; this display says "Private".
std::string reason_text(const char* text) {
    if (std::strcmp(text, CALLER_ID_BLOCKED) == 0) return kPrivate;
    return text;
}

bool is_reason(const std::string& text) {
    return text == CALLER_ID_OUT_OF_AREA || text == kPrivate;
}

void append_part(std::string& out, const std::string& part) {
    if (!out.empty()) out += " ; ";
    out += part;
}

}  // namespace

std::string caller_id_display_text(const BYTE* message, std::size_t length) {
    CallerIdTexts t = translate_caller_id(message, length);
    std::string out;
    std::string name = reason_text(t.name);
    if (!name.empty()) out = is_reason(name) ? "(" + name + ")" : name;
    std::string number = reason_text(t.number);
    if (!number.empty()) append_part(out, number);
    if (t.date_time[0] != '\0') out += std::string(" ; ") + t.date_time;
    bool mwi = t.message_waiting[0] != '\0';
    if (mwi)
        out += std::strcmp(t.message_waiting, CALLER_ID_MWI_ON) == 0 ? " ; VM On" : " ; VM Off";
    if (out.empty() && !mwi) out = " ; Unknown";
    if (out.size() > kDisplayTextMax) out.resize(kDisplayTextMax);
    return out;
}

}  // namespace mv::kdxusb
