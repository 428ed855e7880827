// Dropping a call as TSPI_lineDrop does, without or with a request to
// complete. Until the drop of the call-control core stands, a drop is not
// done and answers LINEERR_OPERATIONUNAVAIL.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "tsp/line_data.h"

namespace mv::tsp {

LONG DropCall(ATSPCallData* call, DRV_REQUESTID request_id);

}  // namespace mv::tsp
