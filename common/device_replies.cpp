/*
 * Unpacks the capability reply into its three fields, and rearranges the longer USB form, which
 * holds each field least significant byte first, into the layout that parse_capability_reply
 * reads.
 */
#include "common/device_replies.h"

namespace mv {

std::optional<Capabilities> parse_capability_reply(const std::uint8_t* data, std::size_t length) {
    if (!data || length < kCapabilityReplyBytes) return std::nullopt;
    Capabilities c{};
    // Each byte is widened before its shift: 01 02 03 04 gives 0x01020304.
    c.word = (DWORD{data[0]} << 24) | (DWORD{data[1]} << 16) | (DWORD{data[2]} << 8) | data[3];
    c.build = data[4];
    c.extended_word = (DWORD{data[5]} << 16) | (DWORD{data[6]} << 8) | data[7];
    return c;
}

std::optional<std::array<std::uint8_t, kCapabilityReplyBytes>> reorder_usb_capability_reply(
    const std::uint8_t* data, std::size_t length) {
    // Bytes 0 and 1 must be present but are not used.
    if (!data || length < kUsbCapabilityReplyBytes) return std::nullopt;
    return std::array<std::uint8_t, kCapabilityReplyBytes>{
        data[5], data[4], data[3], data[2],  // capability word, most significant first
        data[9],                             // build
        data[8], data[7], data[6],           // extended word, most significant first
    };
}

}  // namespace mv
