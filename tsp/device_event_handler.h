// The device event handler: every event of the hidden application's record
// reaches it on the dispatcher thread, and the provider's own code hands it
// events too (the virtual hook events of the terminal routing, event 0 of
// the delayed dialing). It wakes the waits for device events
// (tsp/event_wait.h) that the event concerns. Until the handler of the
// call-control core stands, events are logged and not acted on otherwise.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

void DeviceEventHandler(DWORD value, DWORD code, DWORD parameter, const BYTE* data, DWORD length);

}  // namespace mv::tsp
