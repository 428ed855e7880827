// Device interfaces that a driver outside the system adds to a device the
// system's own driver publishes. On Windows 2000 and later the serial model
// has a WDM driver of its own, which the system does not deliver; its device
// interface {3B0E876D-24D0-4B5A-A507-5B5AF4A6181D} is carried here by the
// serial adapter's device itself, the one named "\\.\LmDevice0": the same
// device under a second name, with its exclusive open and its requests.
#pragma once

#include <string>
#include <vector>

#include "platform/core/guid.h"

namespace mv::dk {

inline constexpr GUID kSerialWdmInterface = {
    0x3B0E876D, 0x24D0, 0x4B5A, {0xA5, 0x07, 0x5B, 0x5A, 0xF4, 0xA6, 0x18, 0x1D}};

// The interfaces a device published under the DOS name `dos_name`
// ("LmDevice0") also carries in the session's Windows class.
std::vector<GUID> standin_interfaces(const std::string& dos_name);

}  // namespace mv::dk
