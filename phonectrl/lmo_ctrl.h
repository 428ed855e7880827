// LmoCtrl, the phone control: an in-process control that turns its members
// into requests of the link to the hidden application (phonectrl/hub_link.h)
// and the link's events into the events of _PvPhCtrlEvents.
//
// Members answer S_OK, or S_FALSE for a refused argument (a recording
// format above 4095 or time above 65535, a gain or volume outside 0-32, any
// of them negative, a text - file name, digits, caller ID - that with its
// zero does not fit a block's 512 bytes, a full tone table), a failed open
// or close, and a request that could not be delivered (the link down, no
// hidden window) - commands are S_OK whatever the hidden application
// answers them. The id properties answer S_FALSE and -1 when the answer is
// -1. String arguments are taken as text of the session's code page, at
// most 259 characters; LongEvent's string carries the event's data bytes,
// one to a character.
//
// Per process, for every control in it: the device-open flag (the link's),
// the event target (the control that called Open last), the 64 ms thread
// timer that Open starts on its thread and that fires the ring's events
// there, the last DTMF digit and the tone monitor table.
//
// In design mode (the container's ambient UserMode 0) no link is made: Open
// and the properties that need the link answer S_FALSE. A control without a
// client site is in run mode.
//
// The control's in-place activation, persistence, data object, property
// pages and quick activation answer E_NOTIMPL; it keeps its natural size of
// 32 x 32 pixels; it is invisible at run time.
#pragma once

#include "platform/com/server_module.h"
#include "platform/core/win_types.h"

struct IUnknown;

namespace mv::phonectrl {

// The module the controls count in (the control's shared library).
com::ServerModule& control_module();

// A new control, its one reference the caller's.
IUnknown* create_lmo_ctrl();

// Whether the module can go: no control, no lock, no link.
HRESULT lmo_ctrl_can_unload();

}  // namespace mv::phonectrl
