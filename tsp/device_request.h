// One request of class 3 to the hidden window as it is, with no state kept:
// the command layer's own sends go through it. LINEERR_NODRIVER when no
// hidden window can be reached.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

LONG SendDeviceRequest(DWORD command, DWORD parameter, LONG default_result,
                       const void* data = nullptr, DWORD length = 0);
// Brings the link up when it is down; false when it cannot come up.
bool DeviceLinkUp();

}  // namespace mv::tsp
