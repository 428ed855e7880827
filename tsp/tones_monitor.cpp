// Watching for tones on the `Active` call: the lists of TAPI's applications
// in the one monitor list the device is given.
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control_checks.h"
#include "tsp/digits_tones.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/tone_lists.h"

namespace mv::tsp {
namespace {

constexpr const WCHAR* kMonitorTones = u"TSPI_lineMonitorTones";
constexpr DWORD kMonitorToneEntriesMax = 32;

}  // namespace

LONG LineMonitorTones(HDRVCALL hdCall, DWORD list_id, const LINEMONITORTONE* tones, DWORD count) {
    const ProviderGuard guard;
    LogLine(u" TSPI_lineMonitorTones");
    if (const LONG refused = CheckActiveCall(kMonitorTones, hdCall, false)) return refused;
    if (count > kMonitorToneEntriesMax)
        return RefuseCall(kMonitorTones, u"RESOURCEUNAVAIL", LINEERR_RESOURCEUNAVAIL);
    if (!(GetExtCapabilities() & kExtCapsTones))
        return RefuseCall(kMonitorTones, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    return UpdateMonitorList(list_id, tones, count);
}

}  // namespace mv::tsp
