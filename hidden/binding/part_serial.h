// The part number and serial number texts made from the device's reply to
// query 49 (long event 227). The layout depends on the reply's length n
// (2 to 61 bytes):
//   22  serial bytes 10-13 "-" 14-15 "-" 16-21; part bytes 0-9
//   23  serial bytes 10-13 "-" 14-15 "-" 16-22; part bytes 0-9, new layout
//   25  serial bytes 0-3 "-" 4-9 "-" 10-14; part bytes 15-24
//   28  serial bytes 0-3 "-" 4-9 "-" 10-17; part bytes 18-27
//   any other: the serial is all n bytes (a byte with bit 7 set shown as
//   "x") with one "-" after the first n - 9 characters (n - 12 for n = 21);
//   the part number is not given.
// Part numbers are shown in pairs joined by "-" (new layout, AA-BB-CC-DD-EE)
// or in pieces of 2, 3, 3 and 2 (old layout, AA-BBB-CCC-DD); a piece the
// data does not hold ends the text. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mv::hidden {

inline constexpr const char* kNotAvailable = "Not available";

struct PartAndSerial {
    std::string serial;
    std::optional<std::string> part;  // none: the part number is left as it was
};

// Nothing for a length outside 2..61.
std::optional<PartAndSerial> format_part_and_serial(const std::uint8_t* data, std::size_t length,
                                                    bool old_part_layout);

}  // namespace mv::hidden
