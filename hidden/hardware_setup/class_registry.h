// The repair of the device's class keys on Windows 95 and 98 (the command-line
// verb FIXREG): every key under the "nodriver" class whose "DriverDesc" names
// the desktop model ("Mervanto DESKTOP") or the PC card ("Mervanto PCMCIA ",
// the first 16 characters, case ignored) gets the values of the model's
// template for the OS class, which the installation leaves under the hidden
// application's machine key ("Win95 Desktop Registry", "Win98 PCMCIA
// Registry" ...). A template's string value "(delete)" (any case) removes
// the value of that name instead; every other value is copied with its type
// and data. Names longer than 49 characters or data longer than 50 bytes end
// the copy.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

inline constexpr const char* kNoDriverClassKey =
    "SYSTEM\\CurrentControlSet\\Services\\Class\\nodriver";

// OS class 95 uses the Win95 templates, any other the Win98 ones.
void FixClassRegistry(int os_class);
void CopyRegistryTemplate(HKEY class_key, bool desktop, int os_class);

}  // namespace mv::hidden
