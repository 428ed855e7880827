// The events of overlapped requests: reset when a request starts, set when
// it completes.
#pragma once

#include "platform/core/win_types.h"

namespace mv::platform::devio {

void set_event(HANDLE event);
void reset_event(HANDLE event);

}  // namespace mv::platform::devio
