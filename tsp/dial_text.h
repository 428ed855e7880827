// Small tests of the texts the provider dials: the check of a number an
// application hands over, the Hold command's marker and the DTMF
// characters.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// The longest number an application may hand over.
inline constexpr std::size_t kDialStringMaxChars = 79;

// The check of a number from an application (null: no number, 0): a "?"
// anywhere gives LINEERR_DIALPROMPT; a "^" gives LINEERR_INVALADDRESS, since
// a number is only dialed and never runs the PBX command language (TAPI's
// dialable characters keep their meaning); more than 79 characters give
// LINEERR_INVALPOINTER; otherwise 0.
LONG ValidateDialString(const WCHAR* number);

// True when the text has at least 4 characters and ends with "(+)".
bool EndsWithPlus(const WCHAR* text);

// "0" to "9", "A" to "D" (either case), "#" and "*".
bool IsDtmfCharacter(WCHAR c);

}  // namespace mv::tsp
