// The capability cache: the capability word, the extended capability word
// and the firmware build of the attached device, kept as "Device
// Capabilities", "Extended Device Capabilities" and "Device Build" under
// HKCU SOFTWARE\Kadrix\PvHide32 and written after every successful query 33.
// A capability word of 0 means none is known yet. The provider reads the
// same values.
//
// Clients are told the capability word without the line bits while "PSTN
// Line Exists" is 0; the extended word is told as it is.
#pragma once

#include "common/device_caps.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

DeviceCaps read_cached_caps();
void save_caps(const DeviceCaps& caps);

// The capability word as clients are told it.
DWORD caps_for_clients(DWORD caps);

}  // namespace mv::hidden
