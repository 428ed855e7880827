// Reading a WM_COPYDATA at the hidden window. The kind (dwData) and the
// block's class decide what the bytes are, tested in this order:
//   kind bit 0x8000 and a pending class   a PSTN client's command block
//   kind bit 0x4000 and a pending class   an IP client's command block
//   kind bit 0x2000                       an IP event in the event-record layout
//   anything else                         long-event data from the wave driver
// A request kind whose bytes do not hold a whole 540-byte block, and an IP
// event whose bytes end before its length field, are ignored. Data lengths
// are cut to the buffers and to the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_block.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

// The long-event and IP-event buffers of the hidden window.
inline constexpr std::size_t kLongEventBufferSize = 258;

enum class CopyDataKind { PstnRequest, IpRequest, IpEvent, LongEventData, Ignored };

struct CopyDataMessage {
    CopyDataKind kind = CopyDataKind::Ignored;
    CommandBlock block{};  // requests; data length cut to 512
    // IP events: code and parameter; IP events and long-event data: the bytes
    // stored and their count.
    DWORD code = 0;
    DWORD parameter = 0;
    std::uint8_t data[kLongEventBufferSize]{};
    std::size_t length = 0;
};

CopyDataMessage read_copydata(ULONG_PTR kind, const void* bytes, DWORD byte_count);

}  // namespace mv::hidden
