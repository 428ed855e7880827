// The device event handler: every event of the hidden application's record
// reaches it on the dispatcher thread, one at a time, and the provider's own
// code hands it events too (the virtual hook events of the terminal routing,
// event 0 of the delayed dialing, and it gives itself the call-waiting event
// before a waiting call's caller ID and dial tone for a stuttered time-out).
// It turns them into call states and the line's and the phone's messages.
//
// Before any row, in this order: the event is logged; a running
// remote-disconnect count is ended by voice or a time-out (which does
// nothing else) and reset by anything but busy and reorder; every event but
// a digit stops the dial countdown; the waits for device events are woken
// (tsp/event_wait.h); the device-specific filter passes the event on to the
// phone; and while a drop runs (210) every event but the hook, headset and
// unplug events is ignored. A row acts only while the device is open,
// except the headsets, texts, the part and serial number, tone reports,
// errors, volume and gain, and the unplug's log line.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

// `value`: the record's value field (a request ID, or for digits their
// origin); `data` and `length`: the bytes present.
void DeviceEventHandler(DWORD value, DWORD code, DWORD parameter, const BYTE* data, DWORD length);

}  // namespace mv::tsp
