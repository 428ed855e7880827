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

#include "common/caller_id_request_record.h"
#include "usb/tone_mixer.h"

namespace mv::kdxusb {

// The CID generation record (116 bytes).
using CidRecord = ::mv::CidRequestRecord;

// The signal level the exports give (PvGenerateCallerID, PvSetVisualMsgLamp).
inline constexpr std::uint16_t kCallerIdLevel = 16000;

namespace cid_flag = ::mv::cid_flag;
namespace cid_option = ::mv::cid_option;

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
