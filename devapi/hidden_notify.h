// How PvDrv tells the hidden application (PvHide32) that it takes the device
// and gives it back: WM_USER+2 with 4144 (suspend your use of the port)
// before an open, 4145 (resume) after a close or a failed open. The hidden
// window's handle is read at offset 8 of its event record
// "PvHideEventsSharedMemory"; without the record the hidden application is
// not running and nothing is sent. The message goes only to a window of the
// hidden application's class whose process runs as the same user, and is
// sent synchronously; its answer is not looked at.
#pragma once

#include "platform/core/win_types.h"

namespace mv::pvdrv {

void NotifyHiddenWindow(DWORD code);

}  // namespace mv::pvdrv
