#include "tsp/call_drop.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/remote_log.h"

namespace mv::tsp {

LONG DropCall(ATSPCallData* call, DRV_REQUESTID) {
    LogLineF(u"!DropCall: Call %.08lx not dropped (OPERATIONUNAVAIL)", call ? call->htCall : 0);
    return LINEERR_OPERATIONUNAVAIL;
}

LONG FullDrop(DRV_REQUESTID, bool) {
    LogLine(u"!FullDrop: calls not dropped (OPERATIONUNAVAIL)");
    return LINEERR_OPERATIONUNAVAIL;
}

}  // namespace mv::tsp
