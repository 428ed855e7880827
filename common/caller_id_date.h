// Small text routines of caller ID shared by the deliverables that show it:
// the date and time of a caller-ID message, and the absence reasons that stand
// in for a number or name the caller did not send.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

namespace mv {

// Size of the date and time text "DD/MM hh:mm" with its terminating zero.
inline constexpr std::size_t CALLER_ID_DATE_TEXT_SIZE = 12;

// Formats the eight date and time characters of a caller-ID message (month,
// day, hour, minute, two digits each: "MMDDhhmm") as "DD/MM hh:mm". Reads
// exactly 8 bytes of `digits` and writes 12 bytes (11 characters and the
// terminating zero) to `text`. The characters are taken as they come.
void FormatCallerIdDateDM(const char* digits, char* text);

// The texts that stand for an absent number or name.
inline constexpr char CALLER_ID_OUT_OF_AREA[] = "Out Of Area";  // reason 'O'
inline constexpr char CALLER_ID_BLOCKED[] = "Blocked";          // reason 'P'

// Reads a number or name value that may be an absence reason into `text`, a
// buffer of `text_size` bytes. A value of one byte 'O' gives "Out Of Area" and
// 'P' gives "Blocked"; another single byte leaves `text` unchanged. A value of
// any other length (0 included) is copied, cut to text_size - 1 bytes, and
// terminated. Nothing is written when `text` is null or `text_size` is 0;
// a null `value` is an empty one.
void FormatCallerIdAbsence(char* text, std::size_t text_size, const BYTE* value,
                           std::size_t length);

}  // namespace mv
