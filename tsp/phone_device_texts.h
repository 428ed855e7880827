// The phone's device-specific texts: "Notify" (letters in any case) with
// two hexadecimal digits sets the filter of device events passed to the
// phone application (fewer digits set it to 0, which stops it); otherwise
// four hexadecimal characters give a device command, then optionally a
// separator ("\", "/", "-", blank or comma) and four hexadecimal characters
// as its parameter, then optionally a separator and a data text. A
// character that is no hexadecimal digit counts as 0. The text is read
// within its size, up to its terminator.
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

struct PhoneDevSpecificText {
    enum class Kind { Invalid, Notify, Command } kind = Kind::Invalid;
    BYTE filter = 0;
    DWORD command = 0;
    DWORD parameter = 0;
    bool has_data = false;
    std::string data;
};

PhoneDevSpecificText ParsePhoneDevSpecific(const char* text, DWORD size);

LONG PhoneDevSpecific(DRV_REQUESTID request, HDRVPHONE hdPhone, const void* params, DWORD size);

}  // namespace mv::tsp
