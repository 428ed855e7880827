// The communication functions of a COM port opened with CreateFile
// ("COM3", "\\.\COM12"): its settings (GetCommState, SetCommState), its
// modem-control lines and break (EscapeCommFunction, SetCommBreak,
// ClearCommBreak), its events (SetCommMask, WaitCommEvent, which may be
// overlapped on a handle opened with FILE_FLAG_OVERLAPPED) and the purge of
// its buffers and requests (PurgeComm). Each is a device control to the port
// driver (serial_controls.h); on a handle that is no COM port they fail with
// the driver's error (ERROR_INVALID_FUNCTION). A DCB whose values the port
// cannot take (a byte size outside 5 to 8, an unknown parity or stop-bit
// setting, a rate of 0 or above 115200, equal XON and XOFF characters) is
// refused with ERROR_INVALID_PARAMETER and changes nothing.
#pragma once

#include "platform/devio/devio.h"
#include "platform/devio/serial_controls.h"

BOOL GetCommState(HANDLE file, LPDCB dcb);
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL EscapeCommFunction(HANDLE file, DWORD function);
BOOL SetCommBreak(HANDLE file);
BOOL ClearCommBreak(HANDLE file);
BOOL SetCommMask(HANDLE file, DWORD mask);
BOOL GetCommMask(HANDLE file, LPDWORD mask);
// Overlapped: FALSE with ERROR_IO_PENDING while no event of the mask has
// occurred; *mask is written when it completes.
BOOL WaitCommEvent(HANDLE file, LPDWORD mask, LPOVERLAPPED overlapped);
BOOL PurgeComm(HANDLE file, DWORD flags);
