// The event record: 604 bytes of shared memory in which the hidden
// application publishes every client event, one record for the PSTN clients
// ("PvHideEventsSharedMemory") and one for the clients of the IP-telephony
// application ("PvIPEventsSharedMemory"), both with this layout. The
// IP-telephony application sends its own events to the hidden window in the
// same layout (WM_COPYDATA kind 0x2000).
//
// Layout (little-endian, 32-bit fields):
//   0 size (604)          4 ready flag            8 hidden window handle
//  12 record kind        16 value (DTMF origin)  20 event code
//  24 parameter          28 data (512 bytes)    540 data length
// 544 target client     548 readers left        552 client count
// 556 sequence number   560 code of the last text record
// 564 ten client slots of 4 bytes
//
// The kind is written last by the writer and cleared by the last reader. The
// slot words, readers left and the client count are changed only with
// interlocked operations, by processes that share no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"

namespace mv {

inline constexpr std::size_t kEventRecordSize = 604;
inline constexpr std::size_t kEventDataSize = 512;
inline constexpr std::size_t kEventClientSlots = 10;

namespace record_kind {
inline constexpr LONG kEmpty = 0;  // no unread event
inline constexpr LONG kText = 1;   // the data is a zero-terminated text
inline constexpr LONG kEvent = 2;
}  // namespace record_kind

inline constexpr LONG kAllClients = -1;  // target of an event for every client

struct EventRecord {
    volatile LONG size;
    volatile LONG ready;
    volatile DWORD window;
    volatile LONG kind;
    volatile DWORD value;
    volatile DWORD code;
    volatile DWORD parameter;
    std::uint8_t data[kEventDataSize];
    volatile DWORD data_length;
    volatile LONG target;
    volatile LONG readers_left;
    volatile LONG client_count;
    volatile LONG sequence;
    volatile LONG last_text_code;
    volatile LONG slots[kEventClientSlots];
};

static_assert(sizeof(EventRecord) == kEventRecordSize);
static_assert(offsetof(EventRecord, size) == 0);
static_assert(offsetof(EventRecord, ready) == 4);
static_assert(offsetof(EventRecord, window) == 8);
static_assert(offsetof(EventRecord, kind) == 12);
static_assert(offsetof(EventRecord, value) == 16);
static_assert(offsetof(EventRecord, code) == 20);
static_assert(offsetof(EventRecord, parameter) == 24);
static_assert(offsetof(EventRecord, data) == 28);
static_assert(offsetof(EventRecord, data_length) == 540);
static_assert(offsetof(EventRecord, target) == 544);
static_assert(offsetof(EventRecord, readers_left) == 548);
static_assert(offsetof(EventRecord, client_count) == 552);
static_assert(offsetof(EventRecord, sequence) == 556);
static_assert(offsetof(EventRecord, last_text_code) == 560);
static_assert(offsetof(EventRecord, slots) == 564);

// The sequence number after `s`: one more, never -1 (after -2 comes 0).
constexpr LONG next_sequence(LONG s) {
    const LONG n = static_cast<LONG>(static_cast<DWORD>(s) + 1u);
    return n == -1 ? 0 : n;
}

// An IP event as the IP-telephony application sends it in the event-record
// layout: code, parameter and data. The offsets are those of the record.
inline constexpr std::size_t kIpEventCodeOffset = 20;
inline constexpr std::size_t kIpEventParameterOffset = 24;
inline constexpr std::size_t kIpEventDataOffset = 28;
inline constexpr std::size_t kIpEventLengthOffset = 540;
// The bytes an IP event must carry at least: through its length field.
inline constexpr std::size_t kIpEventMinimumBytes = kIpEventLengthOffset + 4;

}  // namespace mv
