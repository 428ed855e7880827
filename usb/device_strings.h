// The device's strings as the library keeps them: UTF-16 from the device,
// stored as 8-bit characters; and the test a serial passes before it may
// stand in a registry path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv::kdxusb {

inline constexpr std::size_t kDeviceStringMax = 255;

// Takes the low byte of each unit, up to a 0 unit, the end or `max`.
std::string narrow_device_string(const std::uint16_t* units, std::size_t count,
                                 std::size_t max = kDeviceStringMax);

// True when `serial` can stand as one key name in a registry path: not
// empty, no backslash (which would change the path) and no control
// character. Anything else a device reports ("MV10-000001") is kept.
bool serial_fits_key_name(const std::string& serial);

}  // namespace mv::kdxusb
