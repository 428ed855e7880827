// The process's open wave-out, wave-in and mixer devices: their handles and
// what each stands for (device, id, the driver's instance value).
//
// Handles are 32-bit values from 0x10000 up, never reused while the process
// runs (a handle value seen in a callback of a device already closed names
// nothing). Thread-safe; the records are copied out, so no lock is held
// while a driver runs.
#pragma once

#include "platform/mm/installed_drivers.h"

namespace mv::platform::mm {

struct OpenDevice {
    DeviceKind kind = DeviceKind::WaveOut;
    Device device;
    UINT id = 0;
    DWORD_PTR instance = 0;  // the driver's value for the open, 0 for a device named by id
};

// A handle for an open about to be asked of the driver; 0 when no value is
// left.
HANDLE add_open_device(DeviceKind kind, const Device& device, UINT id);
// The driver's instance value, once the driver accepted the open.
void set_open_instance(HANDLE handle, DWORD_PTR instance);
void remove_open_device(HANDLE handle);
// False when the handle is not an open device of the kind.
bool find_open_device(HANDLE handle, DeviceKind kind, OpenDevice* open);
// Forgets every handle (the drivers are being closed).
void forget_open_devices();

// A device named by an id (below kMaxDevices; instance 0) or by an open
// handle of the kind: MMSYSERR_BADDEVICEID or MMSYSERR_INVALHANDLE when it
// is neither. WAVE_MAPPER is no device (MMSYSERR_BADDEVICEID).
MMRESULT resolve_device(DeviceKind kind, UINT_PTR id_or_handle, OpenDevice* open);

// Whether a callback is one an open may be given: a window callback must be
// a window (or 0: none), a function callback not null.
MMRESULT check_callback(DWORD_PTR callback, DWORD flags);

}  // namespace mv::platform::mm
