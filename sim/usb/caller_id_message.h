// The caller-ID messages the simulated line delivers: a multiple-data
// message (type 0x80) with date and time, number (or the reason for its
// absence) and name, as the device passes them on in its input report. The
// line's checksum byte is not part of what the device passes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv::sim::usb {

struct CallerIdTime {
    int month = 1, day = 1, hour = 0, minute = 0;
};

// `number` "O" or "P" stands for "out of area" and "private" (sent as the
// reason for absence); an empty name is left out. Texts are cut so that the
// message fits the 61 bytes an input report holds.
std::vector<std::uint8_t> caller_id_message(const std::string& number, const std::string& name,
                                            const CallerIdTime& time);

// Parses "0123ab..." hex text into bytes; false on odd length or a non-hex
// character.
bool parse_hex(const std::string& text, std::vector<std::uint8_t>& out);

}  // namespace mv::sim::usb
