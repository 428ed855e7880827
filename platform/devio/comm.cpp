/*
 * Turns the serial-port calls into device controls: a function's argument becomes the input or
 * output buffer of one DeviceIoControl code, and that call's result is returned. All but
 * WaitCommEvent go through control(), which passes no OVERLAPPED. A null pointer is refused here
 * with ERROR_INVALID_PARAMETER, before the driver is asked.
 */
#include "platform/devio/comm.h"

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"

namespace sc = mv::platform::serial_control;

namespace {

// A control that completes at once, on a synchronous or an overlapped handle.
BOOL control(HANDLE file, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size) {
    DWORD bytes = 0;
    // The byte count is dropped: the buffers used here have a fixed size, so callers get only
    // success or failure.
    return DeviceIoControl(file, code, in, in_size, out, out_size, &bytes, nullptr);
}

BOOL control_dword(HANDLE file, DWORD code, DWORD value) {
    return control(file, code, &value, sizeof value, nullptr, 0);
}

}  // namespace

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    if (!dcb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return control(file, sc::kGetState, nullptr, 0, dcb, sizeof *dcb);
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    if (!dcb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return control(file, sc::kSetState, dcb, sizeof *dcb, nullptr, 0);
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    return control_dword(file, sc::kEscape, function);
}

BOOL SetCommBreak(HANDLE file) {
    return EscapeCommFunction(file, SETBREAK);
}

BOOL ClearCommBreak(HANDLE file) {
    return EscapeCommFunction(file, CLRBREAK);
}

BOOL SetCommMask(HANDLE file, DWORD mask) {
    return control_dword(file, sc::kSetWaitMask, mask);
}

BOOL GetCommMask(HANDLE file, LPDWORD mask) {
    if (!mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return control(file, sc::kGetWaitMask, nullptr, 0, mask, sizeof *mask);
}

BOOL WaitCommEvent(HANDLE file, LPDWORD mask, LPOVERLAPPED overlapped) {
    if (!mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // With an OVERLAPPED the call can return before *mask is filled, so the caller's mask has to
    // stay valid until the request completes.
    DWORD bytes = 0;
    return DeviceIoControl(file, sc::kWaitOnMask, nullptr, 0, mask, sizeof *mask, &bytes,
                           overlapped);
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    return control_dword(file, sc::kPurge, flags);
}
