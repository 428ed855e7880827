/*
 * Turns device strings into 8-bit text and decides whether a serial can name a registry key.
 */
#include "usb/device_strings.h"

#include <algorithm>

namespace mv::kdxusb {

std::string narrow_device_string(const std::uint16_t* units, std::size_t count, std::size_t max) {
    std::string s;
    for (std::size_t i = 0; i < count && s.size() < max && units[i] != 0; ++i)
        s.push_back(static_cast<char>(units[i] & 0xFF));
    return s;
}

bool serial_fits_key_name(const std::string& serial) {
    return !serial.empty() && std::none_of(serial.begin(), serial.end(), [](char c) {
        // Without the cast a byte such as 0xE9 is -23 where char is signed, and would pass for a
        // control character.
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' || u < 0x20 || u == 0x7F;
    });
}

}  // namespace mv::kdxusb
