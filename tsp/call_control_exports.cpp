// PvTsp32's TSPI_ entry points of call control: dropping and closing calls.
#include "tsp/call_drop.h"

using namespace mv::tsp;

extern "C" {

LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
    return LineDrop(dwRequestID, hdCall);
}

LONG TSPI_lineCloseCall(HDRVCALL hdCall) {
    return LineCloseCall(hdCall);
}

}  // extern "C"
