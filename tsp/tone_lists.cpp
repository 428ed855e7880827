#include "tsp/tone_lists.h"

#include <cstring>

#include "common/command_block.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/remote_log.h"

namespace mv::tsp {

LONG ZeroMonitorList() {
    ATSPLineData& line = TheLineData();
    LogLine(u" ****** zeroMonitorList ******");
    const bool had_entries = line.tone_monitor_count != 0;
    std::memset(line.tone_monitor_in_use, 0, sizeof line.tone_monitor_in_use);
    std::memset(line.tone_monitor, 0, sizeof line.tone_monitor);
    line.tone_monitor_count = 0;
    if (!TheHiddenLink().EnsureHiddenLink()) return LINEERR_NODRIVER;
    if (had_entries)
        TheHiddenLink().SendHiddenRequest(request_class::kCommand, 0, client_command::kMonitorTones,
                                          0, nullptr, 0);
    return 0;
}

void KillToneTimer() {
    TheLineData().tone_timer_id = 0;
}

}  // namespace mv::tsp
