/*
 * Hands a request to the link's dispatcher for completion, or calls the completion procedure on
 * the caller's own thread when the link is down. In that case the completion comes before this
 * function returns, so callers must be ready for it.
 */
#include "tsp/async_success.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"

namespace mv::tsp {

LONG PostAsyncSuccess(DRV_REQUESTID request) {
    if (request == 0) {
        LogLine(u" postAsyncSuccesss: ReqID=0, no need to post...");
        return 0;
    }
    HiddenLink& link = TheHiddenLink();
    if (!link.LinkUp()) {
        // No dispatcher runs to complete it: it is completed here, once.
        if (const ASYNC_COMPLETION proc = TheLineData().completion_proc) proc(request, 0);
        return static_cast<LONG>(request);
    }
    if (!link.PostAsyncCompletion(request)) {
        LogLine(u"!can't <<<POST>>> two async requests at the same time!");
        return LINEERR_RESOURCEUNAVAIL;
    }
    return static_cast<LONG>(request);
}

}  // namespace mv::tsp
