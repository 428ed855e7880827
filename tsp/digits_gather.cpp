// Watching and gathering the digits that come from the line.
#include <cstdint>

#include "common/device_caps.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control_checks.h"
#include "tsp/delayed_action.h"
#include "tsp/digits_tones.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// Stores what an application wants from the digits of the line: the modes to monitor, and one
// gather with its buffer, termination digits and time-outs. The entry points check and arm this
// state in TheLineData() and collect nothing themselves; later digit events and the one-second
// tick act on it. A new gather first ends the one before it with a cancel, while the two stop
// functions drop the state without a message.
constexpr const WCHAR* kMonitorDigits = u"TSPI_lineMonitorDigits";
constexpr const WCHAR* kGatherDigits = u"TSPI_lineGatherDigits";
// The digit modes are the flag bits 1, 2 and 4, so 8 is the first value with a foreign bit. Zero
// passes the check.
constexpr DWORD kDigitModesEnd = 8;
static_assert(sizeof ATSPLineData::gather_termination / sizeof(WCHAR) == kTerminationDigitsMax);

// The detection the modes need: 0, or the refusal logged for `entry`.
LONG check_modes(const WCHAR* entry, DWORD modes) {
    if (modes >= kDigitModesEnd)
        return RefuseCall(entry, u"INVALDIGITMODE", LINEERR_INVALDIGITMODE);
    if ((modes & LINEDIGITMODE_PULSE) && !(TheLineData().capabilities & CAPS_REMOTE_PULSE_DETECT))
        return RefuseCall(entry, u"CANT DETECT REMOTE PULSE", LINEERR_INVALDIGITMODE);
    return 0;
}

// Whole seconds, rounded up.
DWORD seconds_of(DWORD ms) {
    // The sum is taken in 64 bits because 0xFFFFFFFF + 999 would wrap. 1500 gives 2, 1 gives 1,
    // and 0 stays 0.
    return static_cast<DWORD>((std::uint64_t{ms} + 999) / 1000);
}

}  // namespace

LONG LineMonitorDigits(HDRVCALL hdCall, DWORD modes) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLineF(u" Entering TSPI_lineMonitorDigits(%.08lx)", modes);
    if (!(line.capabilities & CAPS_REMOTE_DTMF_DETECT))
        return RefuseCall(kMonitorDigits, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (const LONG refused = CheckActiveCall(kMonitorDigits, hdCall, true)) return refused;
    if (const LONG refused = check_modes(kMonitorDigits, modes)) return refused;
    // The modes replace the earlier ones rather than adding to them, so 0 ends the monitoring.
    line.digit_monitor_modes = modes;
    return 0;
}

LONG LineGatherDigits(HDRVCALL hdCall, DWORD end_to_end_id, DWORD modes, WCHAR* buffer,
                      DWORD digits, const WCHAR* termination, DWORD first_timeout_ms,
                      DWORD inter_timeout_ms) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLine(u" Entering TSPI_lineGatherDigits");
    if (!(line.capabilities & CAPS_REMOTE_DTMF_DETECT))
        return RefuseCall(kGatherDigits, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (const LONG refused = CheckActiveCall(kGatherDigits, hdCall, false)) return refused;
    if (const LONG refused = check_modes(kGatherDigits, modes)) return refused;
    if (buffer && digits == 0)
        return RefuseCall(kGatherDigits, u"INVALPARAM: dwNumDigits=0", LINEERR_INVALPARAM);
    const DWORD first = seconds_of(first_timeout_ms);
    const DWORD inter = seconds_of(inter_timeout_ms);
    LogLineF(u" TSPI_lineGatherDigits: FirstDigitTimeout= %d Sec", static_cast<int>(first));
    LogLineF(u" TSPI_lineGatherDigits: InterDigitTimeout= %d Sec", static_cast<int>(inter));
    // This has to come before the fields are overwritten, since the cancel message carries the old
    // gather's end-to-end ID.
    EndGather(LINEGATHERTERM_CANCEL);
    line.gather_end_to_end_id = end_to_end_id;
    line.gather_buffer = buffer;
    line.gather_buffer_digits = buffer ? digits : 0;
    line.gather_collected = 0;
    std::size_t n = 0;
    for (; termination && termination[n] && n < kTerminationDigitsMax; ++n)
        line.gather_termination[n] = termination[n];
    // A full list of 40 has no closing null, so whoever reads the array must also stop at
    // kTerminationDigitsMax.
    if (n < kTerminationDigitsMax) line.gather_termination[n] = 0;
    line.gather_first_timeout = first;
    line.gather_inter_timeout = inter;
    // Zero means that no time-out runs. The countdown is armed again only for a gather that has a
    // buffer.
    TheDelayedActions().gather_countdown = 0;
    if (buffer) {
        line.gather_state = 1;
        TheDelayedActions().gather_countdown = first;
    }
    return 0;
}

void StopGathering() {
    ATSPLineData& line = TheLineData();
    line.gather_state = 0;
    line.gather_buffer = nullptr;
}

void StopDigitMonitoring() {
    TheLineData().digit_monitor_modes = 0;
}

}  // namespace mv::tsp
