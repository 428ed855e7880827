/*
 * Sorts the bytes of a WM_COPYDATA into a CopyDataMessage through a chain of tests that returns at
 * the first match. Event data is copied into the message's own buffer.
 */
#include "hidden/channel/copydata_channel.h"

#include <algorithm>
#include <cstring>

#include "common/event_record.h"
#include "common/hidden_channel.h"

namespace mv::hidden {
namespace {

// Copies the bytes because a field in a byte buffer need not be aligned for a DWORD.
DWORD read_u32(const std::uint8_t* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool request_kind(ULONG_PTR kind, ULONG_PTR bit, const CommandBlock& block, bool whole) {
    return (kind & bit) != 0 && whole && is_pending(block);
}

}  // namespace

CopyDataMessage read_copydata(ULONG_PTR kind, const void* bytes, DWORD byte_count) {
    CopyDataMessage m;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    const std::size_t count = p ? byte_count : 0;

    const bool claims_request =
        (kind & (hidden_channel::kKindPstnRequest | hidden_channel::kKindIpRequest)) != 0;
    const bool whole = read_command_block(p, count, m.block);
    // Other kinds go on without a whole block, so 8 bytes of kind 225 are still long-event data.
    if (claims_request && !whole) return m;  // a short block is ignored

    if (request_kind(kind, hidden_channel::kKindPstnRequest, m.block, whole)) {
        m.kind = CopyDataKind::PstnRequest;
        return m;
    }
    if (request_kind(kind, hidden_channel::kKindIpRequest, m.block, whole)) {
        m.kind = CopyDataKind::IpRequest;
        return m;
    }
    // Drops a block that was read but turned out to be no request.
    m.block = {};
    if (kind & hidden_channel::kKindIpEvent) {
        // Must come before the reads and the subtraction below, which would wrap for a count under
        // the data offset.
        if (count < kIpEventMinimumBytes) return m;
        m.kind = CopyDataKind::IpEvent;
        m.code = read_u32(p + kIpEventCodeOffset);
        m.parameter = read_u32(p + kIpEventParameterOffset);
        const std::size_t claimed = read_u32(p + kIpEventLengthOffset);
        const std::size_t present = std::min(count - kIpEventDataOffset, kEventDataSize);
        // A claimed 512 in a 604-byte record is cut to 258.
        m.length = std::min({claimed, present, kLongEventBufferSize});
        std::memcpy(m.data, p + kIpEventDataOffset, m.length);
        return m;
    }
    m.kind = CopyDataKind::LongEventData;
    m.code = static_cast<DWORD>(kind);
    m.length = std::min(count, kLongEventBufferSize);
    if (m.length) std::memcpy(m.data, p, m.length);
    return m;
}

}  // namespace mv::hidden
