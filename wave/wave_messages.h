// The message entries of the driver's devices: device 0 (the phone streams)
// of wave-out and wave-in, the mixer, and DriverProc's messages.
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

DWORD wave_out_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
DWORD wave_in_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
DWORD mixer_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
LRESULT driver_message(UINT msg, LPARAM param1, LPARAM param2);

}  // namespace mv::wave
