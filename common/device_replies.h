// Reading the device's replies: hook status (event 200), headset status
// (event 201) and the capability reply (event 226).
//
// The capability reply carries 8 data bytes: 0..3 the capability word, most
// significant byte first; 4 the firmware build number; 5..7 the extended
// capability word (24 bits), most significant byte first. The USB library
// delivers the same reply in another order (capability word in data bytes
// 2..5 least significant first, extended word in 6..8 least significant
// first, build in byte 9); it is reordered into the form above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/core/win_types.h"

namespace mv {

// Hook status reply: bit 2 set means the handset is on hook.
constexpr bool hook_status_on_hook(DWORD status) {
    return (status & 0x04) != 0;
}
// Headset status reply: bits 3 and 4 both set mean no headset is plugged in.
constexpr bool headset_status_absent(DWORD status) {
    return (status & 0x18) == 0x18;
}

inline constexpr std::size_t kCapabilityReplyBytes = 8;
inline constexpr std::size_t kUsbCapabilityReplyBytes = 10;

struct Capabilities {
    DWORD word;           // 32 bits
    DWORD build;          // firmware build number
    DWORD extended_word;  // 24 bits
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// Reads a capability reply in the device's order; nothing when fewer than 8
// bytes are present.
std::optional<Capabilities> parse_capability_reply(const std::uint8_t* data, std::size_t length);

// Reorders the USB library's reply (at least 10 bytes) into the device's
// 8-byte order; nothing when it is shorter.
std::optional<std::array<std::uint8_t, kCapabilityReplyBytes>> reorder_usb_capability_reply(
    const std::uint8_t* data, std::size_t length);

}  // namespace mv
