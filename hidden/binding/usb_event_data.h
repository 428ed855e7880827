// What the USB event callback makes of an event's values before it is
// stored or dispatched. Pure functions.
//
// The USB library hands long events 226 and 227 as a block that begins with
// the event code and the length before the payload; the capability reply
// (226 with 8 payload bytes) carries its words least significant byte first
// and the build last. The long-event buffer holds it in the device's form,
// as the serial and PC-card models send it: the capability word most
// significant byte first, the build, the extended word most significant byte
// first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/device_caps.h"
#include "hidden/channel/copydata_channel.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

// Stores a long event's data in the buffer and answers the length stored:
// for 226 with 8 the capability reply reordered into the device form (the
// block holds 10 bytes), otherwise the first min(length, 258) bytes. A null
// block stores nothing.
std::size_t store_long_event(DWORD code, DWORD length, const void* data,
                             std::uint8_t (&buffer)[kLongEventBufferSize]);

// The capability reply in the long-event buffer (its first 8 bytes, device
// form): word = byte0..3, most significant first; build = byte 4; extended
// word = bytes 5..7, most significant first.
DeviceCaps caps_from_long_event(const std::uint8_t* buffer);

// RING's parameter: a nonzero ring pattern becomes pattern * 65536 + the low
// 16 bits of the media mode the library gives as extra value.
DWORD ring_parameter(DWORD pattern, DWORD media_mode);

// The origin of a DTMF digit (extra value 1 the local set, 2 the line) as a
// bit of the parameter: 0x8000 local, 0x10000 line.
DWORD dtmf_parameter_with_origin(DWORD parameter, DWORD origin);

}  // namespace mv::hidden
