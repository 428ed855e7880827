/*
 * Brings USB event values into the form that the rest of the binding stores and dispatches.
 * Long-event data is copied into a fixed buffer, with the capability reply reordered so that the
 * shared record decoder can read it back. The other functions pack an extra value into the
 * parameter of a ring or digit event.
 */
#include "hidden/binding/usb_event_data.h"

#include <algorithm>
#include <cstring>

#include "common/device_event_codes.h"

namespace mv::hidden {
namespace {

// The capability reply's block: code, length, then the 8 payload bytes.
constexpr std::size_t kUsbBlockHeader = 2;

}  // namespace

std::size_t store_long_event(DWORD code, DWORD length, const void* data,
                             std::uint8_t (&buffer)[kLongEventBufferSize]) {
    if (!data) return 0;
    const auto* in = static_cast<const std::uint8_t*>(data);
    if (code == device_event::kCapabilityReply && length == CAPS_RECORD_SIZE) {
        // The word 0x8F8DF01F arrives as 1F F0 8D 8F and is stored as 8F 8D F0 1F.
        const std::uint8_t* p = in + kUsbBlockHeader;
        // Capability word, most significant byte first.
        buffer[0] = p[3];
        buffer[1] = p[2];
        buffer[2] = p[1];
        buffer[3] = p[0];
        // Build, then the extended word, most significant byte first.
        buffer[4] = p[7];
        buffer[5] = p[6];
        buffer[6] = p[5];
        buffer[7] = p[4];
        return CAPS_RECORD_SIZE;
    }
    // Longer data is cut off at the buffer's size.
    const std::size_t n = std::min<std::size_t>(length, kLongEventBufferSize);
    std::memcpy(buffer, in, n);
    return n;
}

DeviceCaps caps_from_long_event(const std::uint8_t* buffer) {
    return decode_caps_record_serial(buffer, CAPS_RECORD_SIZE);
}

DWORD ring_parameter(DWORD pattern, DWORD media_mode) {
    if (pattern == 0) return 0;
    // Pattern 2 with media mode 0x10 gives 0x20010.
    return pattern * 65536 + (media_mode & 0xFFFF);
}

DWORD dtmf_parameter_with_origin(DWORD parameter, DWORD origin) {
    if (origin == device_event::kOriginLocal) return parameter | device_event::kOriginLocalBit;
    if (origin == device_event::kOriginLine) return parameter | device_event::kOriginLineBit;
    return parameter;
}

}  // namespace mv::hidden
