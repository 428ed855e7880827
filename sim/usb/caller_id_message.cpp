/*
 * Builds a caller-ID message as tagged fields behind a two-byte header, and turns hex text into
 * bytes. Texts are trimmed before they are packed, so that each one-byte length stays true.
 */
#include "sim/usb/caller_id_message.h"

#include <algorithm>
#include <cstdio>

#include "sim/usb/usb_reports.h"

namespace mv::sim::usb {
namespace {

void put(std::vector<std::uint8_t>& m, std::uint8_t type, const std::string& value) {
    m.push_back(type);
    m.push_back(static_cast<std::uint8_t>(value.size()));
    m.insert(m.end(), value.begin(), value.end());
}

}  // namespace

std::vector<std::uint8_t> caller_id_message(const std::string& number_in,
                                            const std::string& name_in, const CallerIdTime& t) {
    char digits[16];
    // The remainders bound the width: 7 March, 14:05 becomes "03071405", eight characters, or ten
    // bytes with type and length.
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d", t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100);
    // Header (2) + date (10) + number (2 + n) + name (2 + m) must fit.
    constexpr size_t kRoom = in::kCallerIdMax - 2 - 10 - 2;
    std::string number = number_in.substr(0, kRoom);
    size_t left = kRoom - number.size();
    // With a limit of 61 bytes kRoom is 47; a number of 10 leaves 37, and the name keeps 35 after
    // its own type and length.
    std::string name = left > 2 ? name_in.substr(0, left - 2) : std::string();
    std::vector<std::uint8_t> body;
    put(body, 0x01, digits);
    bool absent = number == "O" || number == "P";
    put(body, absent ? 0x04 : 0x02, number);
    if (!name.empty()) put(body, 0x07, name);
    std::vector<std::uint8_t> m(2 + body.size());
    m[0] = 0x80;
    m[1] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), m.begin() + 2);
    return m;
}

bool parse_hex(const std::string& text, std::vector<std::uint8_t>& out) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2) return false;
    // An odd length leaves out untouched, but a bad digit leaves what came before it: "12zz"
    // returns false with 0x12 in out.
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

}  // namespace mv::sim::usb
