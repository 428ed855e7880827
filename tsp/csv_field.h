// One field of a comma-separated text, as the PBX definitions store their
// numbers ("MaxInConf") and lists.
//
// Fields end at a comma outside double quotes; a double quote opens a quoted
// part that runs to the next double quote, commas inside it included, and
// the quotes themselves are not part of the field.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// Stores field `field` (0 is the first) of `text` into `output` (`capacity`
// characters, cut and terminated) and answers the characters stored; a
// field past the end is empty. With `first_word_only` nothing is stored
// after the first blank (the blank itself is).
std::size_t CsvField(WCHAR* output, std::size_t capacity, const WCHAR* text, int field,
                     bool first_word_only);

// Field `field` (first word only) read as a signed decimal number; the
// default when it is empty or holds no digits. Numbers beyond 32 bits are
// held at the nearest limit.
LONG CsvNumber(const WCHAR* text, LONG default_value, int field);

}  // namespace mv::tsp
