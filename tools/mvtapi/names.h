// Names of the telephony values the console prints: call states, result
// codes, and words a person types for states and tones.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::tools::tapi {

// "OFFERING", "CONNECTED" ...; several bits are joined with "|".
std::string call_state_name(DWORD state);
// The call state a word names ("offering", "connected" ...), or 0.
DWORD call_state_of(const std::string& word);
// "LINEERR_INVALCALLHANDLE" and the like, or the hexadecimal value.
std::string result_name(LONG result);
// The tone mode a word names ("busy", "ringback", "beep", "billing"), or 0.
DWORD tone_mode_of(const std::string& word);

}  // namespace mv::tools::tapi
