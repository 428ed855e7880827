// The caller-ID and message-waiting request record that the hidden
// application hands to the USB library's PvGenerateETSI_CID: 116 bytes,
// packed, zeroed before it is filled.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv {

#pragma pack(push, 1)
struct CidRequestRecord {
    std::uint8_t mode;  // 0 SDMF, 1 MDMF, 2 and 3 DTMF caller ID
    char name[50];      // zero-padded
    std::uint8_t name_length;
    char number[50];  // zero-padded
    std::uint8_t number_length;
    char date[8];                  // MMDDhhmm
    std::uint8_t message_waiting;  // 0xFF on, 0 off
    std::uint8_t flags;
    std::uint8_t options;
    std::uint16_t level;
};
#pragma pack(pop)
static_assert(sizeof(CidRequestRecord) == 116);
static_assert(offsetof(CidRequestRecord, name_length) == 51);
static_assert(offsetof(CidRequestRecord, number) == 52);
static_assert(offsetof(CidRequestRecord, number_length) == 102);
static_assert(offsetof(CidRequestRecord, date) == 103);
static_assert(offsetof(CidRequestRecord, message_waiting) == 111);
static_assert(offsetof(CidRequestRecord, flags) == 112);
static_assert(offsetof(CidRequestRecord, options) == 113);
static_assert(offsetof(CidRequestRecord, level) == 114);

namespace cid_flag {
inline constexpr std::uint8_t kName = 0x01;
inline constexpr std::uint8_t kNumber = 0x02;
inline constexpr std::uint8_t kDate = 0x04;
inline constexpr std::uint8_t kMessageWaiting = 0x08;
inline constexpr std::uint8_t kOutOfArea = 0x10;
inline constexpr std::uint8_t kPrivate = 0x20;
inline constexpr std::uint8_t kRing = 0x40;  // ring before the message
}  // namespace cid_flag

namespace cid_option {
inline constexpr std::uint8_t kCallWaiting = 0x01;  // generated during an off-hook call
inline constexpr std::uint8_t kWaitForAck = 0x02;
}  // namespace cid_option

}  // namespace mv
