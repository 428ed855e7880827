// Driver messages that an application sends to a device through
// waveOutMessage, waveInMessage and mixerMessage.
#pragma once

#include "platform/mm/installed_drivers.h"

namespace mv::platform::mm {

// Sends `msg` to the device named by an id or an open handle and answers
// the driver's result. DRV_QUERYDRVENTRY is answered here; the standard
// device messages (below DRV_RESERVED) are refused with MMSYSERR_INVALPARAM,
// since they would pass by the bookkeeping of the handles.
DWORD device_message(DeviceKind kind, UINT_PTR id_or_handle, UINT msg, DWORD_PTR param1,
                     DWORD_PTR param2);

}  // namespace mv::platform::mm
