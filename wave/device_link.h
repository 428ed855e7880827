// The link to the kernel device ("\\.\LmDevice0", unit 0 of the NT4 kernel
// driver): opening and closing it for the hidden application and for the
// streams, the device commands and volumes with what could not be sent kept
// pending for the opener's event thread, the version query and the streams'
// flow control.
//
// The device handle belongs to the process that opened it; every other
// process reaches the device only through a duplicate made for one of its
// streams, or through the pending fields that the opener's event thread
// works off. A device whose opener has ended counts as closed.
#pragma once

#include "platform/core/win_types.h"
#include "platform/mm/mmsystem.h"

namespace mv::wave {

enum OpenKind : int {
    kOpenWaveIn = 1,
    kOpenWaveOut = 2,
    kOpenResume = 3,  // after a suspend
    kOpenForHidden = 4,
    kOpenForQuery = 5,
};

inline constexpr char kDeviceName[] = "\\\\.\\LmDevice0";
inline constexpr BYTE kAsyncOpenEvent = 0x7F;

// Results of open and close.
inline constexpr LONG kOpenNoDevice = -232;     // the device file cannot be created
inline constexpr LONG kOpenNoReset = -199;      // the hardware reset could not be sent
inline constexpr LONG kOpenNoAsyncOpen = -198;  // event 0x7F did not come after the reset
inline constexpr LONG kOpenBadHandle =
    -197;  // no duplicate, a bad kind, the handle would not close

// Open of kind 1 to 5; the handle to use goes to *out (a stream's own handle
// field for kinds 1 and 2, the record's device handle for 3 to 5).
LONG open_device(int kind, HANDLE* out);
// Close of kind 1 to 5 (the stream's handle field for kinds 1 and 2): 0, 1
// when a control code failed (the device stays open), -197 when the handle
// would not close.
LONG close_device(int kind, HANDLE* handle_field);

// 0 sent or left pending, -1 device closed or suspended (or nothing more can
// be kept pending). `bytes` is 1 for a command sent without its parameter.
LONG send_device_command(BYTE code, BYTE parameter, int bytes = 2);
// Volumes 0 to 32 (16 is unity); above 32 nothing happens. While the device
// is closed the value is kept and set at the next open.
void set_playback_volume(WORD value);
void set_recording_volume(WORD value);
// The device's version (0 when it cannot be read), -1 while suspended.
LONG device_version_query();

// Requests of a stream on its own handle: 0 start receiving, 1 restart
// sending, 2 stop receiving, 3 pause sending, 4 reset the receive side, 5
// reset the send side. 0, or the failure as a multimedia result (1 for an
// invalid handle).
MMRESULT stream_flow_control(HANDLE stream, int request);
MMRESULT multimedia_result(DWORD error);

// Before the first write or buffer of a stream that opened the device itself:
// waits for event 0x7F. 0, or MMSYSERR_ERROR.
MMRESULT wait_for_async_open();
// Event 0x7F while a stream waits for it: the settings are restored.
void restore_after_async_open();

// True while the device is open in the record; a device whose opener ended
// is marked closed first. In demo mode the stand-in handle counts as open.
bool device_is_open();
bool in_opener_process();
// The handle a process may pass to the system: the record's in the opener.
HANDLE opener_handle();

// The opener's event thread: sends what is pending and runs a close another
// process asked for.
void work_off_pending();
// Process detach: a device this process opened is closed.
void release_device_of_this_process();
// An open or close whose process ended no longer counts as running.
void forget_dead_open_close();

}  // namespace mv::wave
