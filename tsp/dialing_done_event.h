// hPvDialingDoneEvent: the manual-reset event that the provider's
// initialisation creates (signalled) and its shutdown closes. The dialing
// code resets it before digits go out and has it signalled when they are
// done. 0 while there is none.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

HANDLE DialingDoneEvent();
void SetDialingDoneEvent(HANDLE event);

}  // namespace mv::tsp
