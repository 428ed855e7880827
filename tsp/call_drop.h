// Dropping calls as TSPI_lineDrop and the line's full drop do, without or
// with a request to complete. Until the drop of the call-control core
// stands, a drop is not done and answers LINEERR_OPERATIONUNAVAIL.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "tsp/line_data.h"

namespace mv::tsp {

LONG DropCall(ATSPCallData* call, DRV_REQUESTID request_id);
// Every call IDLE (freed with `freeing`), the request completed.
LONG FullDrop(DRV_REQUESTID request_id, bool freeing);

}  // namespace mv::tsp
