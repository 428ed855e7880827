// A Windows 9x virtual device's calls as the device sees them: a device
// control whose code is the device's function number and whose input is
// the caller's parameter block of five words, followed by the buffer word 2
// points to when word 0 gives it a length (platform/devio/vxd_call.h).
//
// The device answers a call with a status, the five words (which a caller
// waiting in the call gets back) and the bytes transferred; the buffer goes
// back as the device left it. A call the device never completes (a queued
// request it throws away) is forgotten: the caller sees nothing of it.
#pragma once

#include <cstdint>

#include "platform/devio/vxd_call.h"
#include "platform/driverkit/irp.h"

namespace mv::dk {

struct VxdCall {
    DWORD function = 0;
    DWORD word[5] = {};
    std::uint8_t* data = nullptr;  // in the request's buffer; null without one
    ULONG data_length = 0;
};

// Reads the call of a device control. False when its input is not one.
bool read_vxd_call(Irp* irp, VxdCall* call);

// Completes the call with `status`, its words and `information` bytes
// transferred. Answers the status the request completes with.
NTSTATUS complete_vxd_call(Irp* irp, const VxdCall& call, NTSTATUS status, ULONG information);

// Ends the request without completing the call.
NTSTATUS forget_vxd_call(Irp* irp, const VxdCall& call);

}  // namespace mv::dk
