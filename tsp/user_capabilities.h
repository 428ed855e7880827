// The device's capability words as the hidden application last stored them
// in the user's key ("Device Capabilities", "Extended Device Capabilities";
// 0 when missing). The configuration dialogs offer what they allow.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

struct UserCapabilities {
    DWORD capabilities = 0;
    DWORD extended = 0;
};

UserCapabilities ReadUserCapabilities();

}  // namespace mv::tsp
