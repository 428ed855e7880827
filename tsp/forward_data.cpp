/*
 * Keeps the line's forwarding in the shared line data and tells TAPI of it. SetForwardData only
 * stores and logs, so its callers send the notice with ReportForwardNotice afterwards.
 */
#include "tsp/forward_data.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"

namespace mv::tsp {

void SetForwardData(bool on, const WCHAR* destination) {
    ATSPLineData& line = TheLineData();
    // Cleared first, so that neither cancelling nor do not disturb keeps an old destination or
    // country; do not disturb is state 1 with an empty destination.
    line.forward_destination[0] = 0;
    line.forward_country = 0;
    line.forward_state = on ? 1 : 0;
    if (!on) {
        LogLine(u" ** SetForwardData: Cancel **");
    } else if (destination && *destination) {
        StrCopy(line.forward_destination, kAddressChars, destination);
        line.forward_country = line.requested_country;
        LogLineF(u" ** SetForwardData: %s **", line.forward_destination);
    } else {
        LogLine(u" ** SetForwardData: DND **");
    }
}

void ReportForwardNotice() {
    const ATSPLineData& line = TheLineData();
    if (!line.line_event_proc || !(line.address_state_mask & LINEADDRESSSTATE_FORWARD)) return;
    LogLine(u" TSPI_lineForward: LINE_ADDRESSSTATE !");
    SendLineEvent(0, LINE_ADDRESSSTATE, 0, LINEADDRESSSTATE_FORWARD);
}

}  // namespace mv::tsp
