// PvDrv: the device API of the serial and PC-card models, as the library
// exports it with C linkage. A program loads "PvDrv.dll" by name and takes
// these entry points with GetProcAddress; the types below are the shapes to
// cast them to.
//
// Every export returns a signed 32-bit result: 0 for success, a negative
// library code below, or (from the NT4 and WDM back ends) a positive Windows
// error code of the device I/O control call that failed.
//
// Callbacks run on the library's threads (events, reads, writes; all three
// at time-critical priority) and, for reads and writes flushed by
// PvSoftwareReset on Windows 9x, on the caller's thread:
//   event callback (code, parameter or payload length, user value,
//                   payload or null, 0, 0)
//   read callback  (PV_MSG_READ_DONE, tag, user value, buffer, bytes, 0)
//   write callback (PV_MSG_WRITE_DONE, tag, user value, buffer, bytes, 0)
// A long event's payload is valid only during the call. The slot of a
// finished read or write is free again when its callback runs.
#pragma once

#include "platform/core/win_types.h"

// Library results.
inline constexpr LONG PV_OK = 0;
inline constexpr LONG PV_ERR_NULL_BUFFER = -1;
inline constexpr LONG PV_ERR_BAD_ARGUMENT = -2;
inline constexpr LONG PV_ERR_FAILED = -3;
inline constexpr LONG PV_ERR_DEVICE = -4;
inline constexpr LONG PV_ERR_ALREADY_OPEN = -6;
inline constexpr LONG PV_ERR_NOT_OPEN = -7;
inline constexpr LONG PV_ERR_NO_SLOT = -12;
inline constexpr LONG PV_ERR_RESERVED = -14;
inline constexpr LONG PV_ERR_NOT_INITIALISED = -15;
inline constexpr LONG PV_ERR_ALREADY_INITIALISED = -17;
inline constexpr LONG PV_ERR_OLD_DRIVER = -18;
inline constexpr LONG PV_ERR_PROG_ECHO = -19;
inline constexpr LONG PV_ERR_PROG_VERIFY = -20;
inline constexpr LONG PV_ERR_PROG_SYNC = -101;
inline constexpr LONG PV_ERR_PROG_SYNC2 = -102;

// The first argument of the read and write callbacks.
inline constexpr LONG PV_MSG_READ_DONE = 0x200;
inline constexpr LONG PV_MSG_WRITE_DONE = 0x201;

// The library's version, written by PvInitialize (1.0.3.5).
inline constexpr LONG PV_LIBRARY_VERSION = 1035;

// The value every caller of the four PvUpdate exports passes as their last
// argument; any other value is refused with PV_ERR_RESERVED.
inline constexpr LONG PV_UPDATE_GUARD = 0x5A3C;

// Firmware programming modes of PvUpdateInitialize: 0 and 1 erase the chip
// (each with its own wiring of the modem-control lines), 2 does not (wired
// as 1).
inline constexpr LONG PV_UPDATE_MODE_0 = 0;
inline constexpr LONG PV_UPDATE_MODE_1 = 1;
inline constexpr LONG PV_UPDATE_MODE_2 = 2;

// Device types accepted by PvInitialize; the hidden application passes 17.
inline constexpr LONG PV_DEVICE_TYPE = 17;

extern "C" {

using PvEventCallback = LONG (*)(LONG code, LONG parameter, LONG_PTR user, const void* data,
                                 LONG extra, LONG reserved);
using PvIoCallback = LONG (*)(LONG message, LONG tag, LONG_PTR user, void* buffer, LONG bytes,
                              LONG reserved);

LONG PvInitialize(PvEventCallback event_callback, LONG_PTR event_user, PvIoCallback read_callback,
                  LONG_PTR read_user, PvIoCallback write_callback, LONG_PTR write_user,
                  LONG device_type, LONG* version, LONG reserved);
LONG PvShutdown(LONG reserved);
LONG PvOpen(LONG open_value, LONG reserved);
LONG PvOpenEx(LONG open_value, LONG reserved);
LONG PvClose(LONG reserved);
LONG PvCloseEx(LONG reserved);
LONG PvDoCommand(LONG command, LONG parameter, LONG value1, LONG value2);
LONG PvRead(LONG tag, LONG length, void* buffer, LONG reserved);
LONG PvWrite(LONG tag, LONG length, void* buffer, LONG reserved);
LONG PvSoftwareReset(LONG reserved);
LONG PvHardwareReset(LONG reserved);
LONG PvGetDriverVersion(LONG* version);
// Direction 0 is receive (device to computer), 1 transmit.
LONG PvSetVolume(LONG direction, LONG level, LONG reserved);
LONG PvGetVolume(LONG direction, LONG* level, LONG reserved);
LONG PvSuspend(LONG direction, LONG flow_on, LONG reserved);
LONG PvUpdateInitialize(LONG mode, LONG value, LONG guard);
LONG PvUpdateWrite(LONG address, LONG data, LONG guard);
LONG PvUpdateVerify(LONG address, LONG expected, LONG guard);
LONG PvUpdateShutdwon(LONG guard);
LONG PvDriverCallback(LONG* result);
LONG PvCheckIrq(LONG irq);
LONG PvGetDevType(LONG query);
}
