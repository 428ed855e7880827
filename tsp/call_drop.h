// Dropping calls: the decision from the states of the dropped call and of
// the other call whether to drop one call, cancel a conference or a
// transfer, drop a waiting call or drop everything; the full drop; the
// drop of the `Active` call; and the two TSPI entry points behind them.
//
// Every request handed in is completed exactly once: by the success posted
// at the end of a drop (completed at once when another post still waits),
// by the delayed action a maneuver runs, or, for a refusal, by whoever gets
// the LINEERR code back.
//
// The caller holds the provider lock (the entry points take it).
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "tsp/line_data.h"

namespace mv::tsp {

// Behind TSPI_lineDrop (not freeing), TSPI_lineCloseCall (no request,
// freeing), the call countdown and the asynchronous drop. Answers the
// request (0 without one) or a LINEERR code.
LONG DropCall(ATSPCallData* call, DRV_REQUESTID request, bool freeing = false);
// Every call IDLE (freed with `freeing`), the line hung up, the request
// completed.
LONG FullDrop(DRV_REQUESTID request, bool freeing);
// The `Active` call IDLE and the line released: a pass-through call lets
// the modem go and posts the remembered request; freed with `freeing`.
void DropActive(ATSPCallData* call, bool freeing);

// The entry points; they take the provider lock.
LONG LineDrop(DRV_REQUESTID request, HDRVCALL hdCall);
LONG LineCloseCall(HDRVCALL hdCall);

}  // namespace mv::tsp
