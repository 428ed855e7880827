#include "usb/device_strings.h"

#include <algorithm>
#include <cctype>

namespace mv::kdxusb {

std::string narrow_device_string(const std::uint16_t* units, std::size_t count, std::size_t max) {
    std::string s;
    for (std::size_t i = 0; i < count && s.size() < max && units[i] != 0; ++i)
        s.push_back(static_cast<char>(units[i] & 0xFF));
    return s;
}

bool is_plain_serial(const std::string& serial) {
    return !serial.empty() && std::all_of(serial.begin(), serial.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace mv::kdxusb
