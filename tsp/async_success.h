// The completion of an asynchronous request with success by the event
// dispatcher of the link: one may wait at a time.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

// 0 for request 0 (nothing to complete); LINEERR_RESOURCEUNAVAIL while
// another waits; otherwise the request ID, completed with 0 soon after.
LONG PostAsyncSuccess(DRV_REQUESTID request);

}  // namespace mv::tsp
