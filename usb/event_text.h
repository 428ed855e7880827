// The texts of the library's events (PvTranslateEventToString): one line for
// a code and its data, as a client shows it.
//
// Pure and thread-safe.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

// The longest text with its terminator.
inline constexpr std::size_t kEventTextMax = 64;

// The names of a ring pattern's media for event 118 with a pattern number.
using PatternMediaLookup = int (*)(int pattern);

// Writes the text of (code, data) into `buffer` (kEventTextMax bytes) and
// answers the number of characters written. Event 64 with data outside 0-15
// writes nothing and answers the data. `media` gives pattern n's associated
// media for the distinctive ring text.
LONG translate_event(char* buffer, LONG code, LONG data, PatternMediaLookup media);

}  // namespace mv::kdxusb
