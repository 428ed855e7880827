// The COM-port probe: whether a serial-model device answers on a COM port,
// found without the device library. The probe opens the port itself
// (exclusive, overlapped; "\\.\COMn", which reaches every port number),
// pulses the modem-control lines (DTR and RTS up, 50 ms, RTS down, which
// resets the device), sets 115200 8N1 with the event character DLE, and a
// thread of its own waits for the device's BREAK and runs the event
// handshake: a BREAK of 50 ms, 0xFF 0x06, then DLE and the event byte. The
// device counts as found when the byte after the DLE is 0x7F (its reset
// event). The port's own settings are put back before it is closed.
//
// Every failure is "not found" with one "!" log line; the caller decides
// what to show. One probe at a time in the process; it blocks the caller for
// up to about three seconds and a half.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/win_types.h"

namespace mv::hidden {

// The location numbers that are no COM port.
inline constexpr std::int32_t kComPortPcCard = 0;
inline constexpr std::int32_t kComPortUsb = 96;

// 1 when a device answered on the port, else 0. Port 96 answers the USB
// probe's result (0 while none is set); port 0, the PC card that plug and
// play locates, answers 0 at once, touching no port.
int CheckCom(std::int32_t port);

// The probe thread: `found` is the caller's flag, cleared at entry and set to
// 1 when the device answered; the same answer is the thread's result.
DWORD ComThread(LPVOID found);

// The USB probe that CheckCom(96) answers with (1 found, 0 not); the
// hardware set-up sets it, an empty one restores "not found".
using UsbProbe = std::function<int()>;
void SetUsbProbe(UsbProbe probe);

// The port drivers around the hardware set-up on the NT family: "Serial"
// (the system's serial service) and "LmNtDrv" (the adapter's kernel driver),
// opened by name with full access; a service that cannot be opened is
// skipped and the results of stop and start are not looked at.
// StopPortDrivers hands the adapter's port back to the system: stop
// "Serial", stop "LmNtDrv", start "Serial". StartPortDrivers gives it to the
// kernel driver: stop "Serial", start "LmNtDrv", start "Serial" (which then
// takes the remaining ports). Both answer 1, or 0 when the service manager
// cannot be opened with full access (a user who is no administrator).
int StopPortDrivers();
int StartPortDrivers();

}  // namespace mv::hidden
