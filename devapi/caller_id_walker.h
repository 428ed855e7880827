// The caller-ID parameter walker: turns the caller-ID data that a device
// delivers with long events 225 and 228 into the texts a client shows.
//
// The data is a stream of parameters, each a type byte, a length byte (0 to
// 255) and that many value bytes; a type byte 0 ends it. The message types
// 0x80 and 0x82 open a multiple-data message: their length is read and the
// walk goes on with the parameters inside. An SDMF caller-ID message (0x04
// outside a multiple-data message, or 0x84) carries eight date digits followed
// by the number. A parameter whose length says more than the bytes left is
// cut by the end of the data: it counts as one with an empty value (a text
// parameter gives an empty text, an indicator reads as off) and ends the walk.
// A type byte without its length byte ends the walk.
//
// The walker never writes into the data and never reads past its end. It is
// pure and thread-safe. PvDrv's PvTranslateCallerID, the hidden application
// and the USB library share it.
#pragma once

#include <cstddef>

#include "common/caller_id_date.h"
#include "platform/core/win_types.h"

namespace mv {

// Sizes of the result texts with their terminating zero.
inline constexpr std::size_t CALLER_ID_NUMBER_SIZE = 40;  // at most 39 characters
inline constexpr std::size_t CALLER_ID_NAME_SIZE = 40;    // at most 39 characters
inline constexpr std::size_t CALLER_ID_DATE_SIZE = CALLER_ID_DATE_TEXT_SIZE;  // "DD/MM hh:mm"
inline constexpr std::size_t CALLER_ID_MWI_SIZE = 4;  // "ON", "OFF" or empty

// Parameter and message types of the stream.
enum CallerIdType : BYTE {
    CID_END = 0x00,
    CID_DATE_TIME = 0x01,        // 8 digits MMDDhhmm
    CID_NUMBER = 0x02,           // calling number
    CID_DIALABLE_NUMBER = 0x03,  // dialable number
    // SDMF caller-ID message (date digits, then the number); inside a
    // multiple-data message the reason for the absence of the number.
    CID_SDMF_OR_NO_NUMBER = 0x04,
    CID_SDMF_MESSAGE_WAITING = 0x06,    // 0x42 on, anything else off
    CID_NAME = 0x07,                    // calling name
    CID_NO_NAME = 0x08,                 // reason for the absence of the name
    CID_VISUAL_MESSAGE_WAITING = 0x0B,  // non-zero on, zero off
    CID_MDMF_CALLER_ID = 0x80,          // multiple-data caller-ID message
    CID_MDMF_MESSAGE_WAITING = 0x82,    // multiple-data message-waiting message
    // Caller-ID message with date and number, as SDMF; it also opens
    // multiple-data parsing for the parameters after it.
    CID_DATE_AND_NUMBER = 0x84,
};

// Message-waiting texts.
inline constexpr char CALLER_ID_MWI_ON[] = "ON";
inline constexpr char CALLER_ID_MWI_OFF[] = "OFF";

struct CallerIdTexts {
    char number[CALLER_ID_NUMBER_SIZE] = {};
    char name[CALLER_ID_NAME_SIZE] = {};
    char date_time[CALLER_ID_DATE_SIZE] = {};
    // "ON" or "OFF" after the last indicator of the stream; empty without one.
    char message_waiting[CALLER_ID_MWI_SIZE] = {};
};

// Walks `length` bytes of caller-ID data. Every text is terminated; a text the
// stream had nothing for is empty. A null `data` is read as empty.
CallerIdTexts translate_caller_id(const BYTE* data, std::size_t length);

}  // namespace mv
