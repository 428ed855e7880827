// Reading the device's status replies: hook status (event 200, reply to
// command 8) and headset status (event 201, reply to command 24). The
// capability reply (event 226) is read by common/device_caps.h.
#pragma once

#include "platform/core/win_types.h"

namespace mv {

// Hook status reply: bit 2 set means the handset is on hook.
constexpr bool hook_status_on_hook(DWORD status) { return (status & 0x04) != 0; }
// Headset status reply: bits 3 and 4 both set mean no headset is plugged in.
constexpr bool headset_status_absent(DWORD status) { return (status & 0x18) == 0x18; }

}  // namespace mv
