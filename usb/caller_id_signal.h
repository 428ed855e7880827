// Caller ID toward the telephone set, as the library makes it itself: the
// generation record of PvGenerateETSI_CID, the Bellcore single and multiple
// data messages (SDMF, MDMF) with their checksum, their Bell 202 FSK signal
// (1200 bit/s, mark 1200 Hz, space 2200 Hz, after a channel seizure and a
// mark), and the tone codes of DTMF caller ID.
//
// Lengths in the record are the caller's: each is cut to its 50-character
// field, so no message or signal reads past the record or overflows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "usb/tone_mixer.h"

namespace mv::kdxusb {

// The CID generation record (116 bytes).
struct CidRecord {
    std::uint8_t mode;  // 0 SDMF, 1 MDMF, 2 and 3 DTMF caller ID
    char name[50];
    std::uint8_t name_length;
    char number[50];
    std::uint8_t number_length;
    char date[8];                  // MMDDhhmm
    std::uint8_t message_waiting;  // 0xFF on, 0 off
    std::uint8_t flags;
    std::uint8_t options;
    std::uint16_t level;
};
static_assert(sizeof(CidRecord) == 116);
static_assert(offsetof(CidRecord, name_length) == 51);
static_assert(offsetof(CidRecord, number) == 52);
static_assert(offsetof(CidRecord, number_length) == 102);
static_assert(offsetof(CidRecord, date) == 103);
static_assert(offsetof(CidRecord, message_waiting) == 111);
static_assert(offsetof(CidRecord, flags) == 112);
static_assert(offsetof(CidRecord, options) == 113);
static_assert(offsetof(CidRecord, level) == 114);

// The signal level the exports give (PvGenerateCallerID, PvSetVisualMsgLamp).
inline constexpr std::uint16_t kCallerIdLevel = 16000;

namespace cid_flag {
inline constexpr std::uint8_t kName = 0x01;
inline constexpr std::uint8_t kNumber = 0x02;
inline constexpr std::uint8_t kDate = 0x04;
inline constexpr std::uint8_t kMessageWaiting = 0x08;
inline constexpr std::uint8_t kOutOfArea = 0x10;
inline constexpr std::uint8_t kPrivate = 0x20;
inline constexpr std::uint8_t kRing = 0x40;
}  // namespace cid_flag
namespace cid_option {
inline constexpr std::uint8_t kCallWaiting = 0x01;
inline constexpr std::uint8_t kWaitForAck = 0x02;
}  // namespace cid_option

// The message from its type byte to its checksum.
std::vector<std::uint8_t> cid_message(const CidRecord& r);

// The signal: 30 bytes of 0x55, 1200 samples of mark, the message; each
// byte a start bit, its 8 bits least significant first and a stop bit, the
// bits 7, 6, 7 samples long in turn.
std::vector<std::int16_t> fsk_signal(const std::vector<std::uint8_t>& message, std::uint16_t level,
                                     const SineTable& sine);

// The tone codes (command 140: 0-9, 10 '*', 11 '#', 12-15 A-D) of DTMF
// caller ID modes 2 and 3. Of the number, only 0-9, '*', '#' and A-D are
// sent.
std::vector<int> dtmf_caller_id_codes(const CidRecord& r);

}  // namespace mv::kdxusb
