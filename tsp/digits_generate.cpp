// Generating digits on the `Active` call: the application's digits are
// dialled through the delayed action, never run as PBX commands.
#include <algorithm>

#include "common/device_caps.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control_checks.h"
#include "tsp/call_settings.h"
#include "tsp/delayed_action.h"
#include "tsp/device_session.h"
#include "tsp/digits_tones.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/tone_lists.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// Sends an application's digits toward the line. LineGenerateDigits checks the request, handles a
// lone W as a synchronous wait for dial tone, and otherwise stops a generation that runs, begins a
// new one and schedules its dialling. The generation must begin before it is scheduled, so that a
// failed schedule can be rolled back by its token.
constexpr const WCHAR* kGenerateDigits = u"TSPI_lineGenerateDigits";
constexpr DWORD kGenerateCaps = CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_DIAL_DTMF;
// 39 digits, the mode letter and the closing null make 41 characters.
static_assert(sizeof ATSPLineData::generate_digits / sizeof(WCHAR) == kGenerateDigitsMax + 2);

bool is_dial_tone_check(const WCHAR* digits) {
    return digits && (digits[0] == u'W' || digits[0] == u'w') && digits[1] == 0;
}

}  // namespace

LONG LineGenerateDigits(HDRVCALL hdCall, DWORD end_to_end_id, DWORD mode, const WCHAR* digits,
                        DWORD duration) {
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLineF(u" Entering TSPI_lineGenerateDigits(EndToEndID=%.08lx)", end_to_end_id);
    // The check is skipped while a generation runs, so that a new request can replace it.
    if (!line.generating && PbxCommandRuns()) return LINEERR_OPERATIONUNAVAIL;
    if (!line.in_service)
        return RefuseCall(kGenerateDigits, u"INVALLINESTATE", LINEERR_INVALLINESTATE);
    if ((line.capabilities & kGenerateCaps) != kGenerateCaps)
        return RefuseCall(kGenerateDigits, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (const LONG refused = CheckActiveCall(kGenerateDigits, hdCall, false)) return refused;
    const std::size_t count = digits ? StrLen(digits) : 0;
    // Checked before the copy into the fixed buffers below: 39 digits pass, 40 are refused.
    if (count > kGenerateDigitsMax)
        return RefuseCall(kGenerateDigits, u"RESOURCEUNAVAIL", LINEERR_RESOURCEUNAVAIL);
    if (mode != LINEDIGITMODE_PULSE && mode != LINEDIGITMODE_DTMF)
        return RefuseCall(kGenerateDigits, u"INVALDIGITMODE", LINEERR_INVALDIGITMODE);
    // A "^" would reach the device's dialling as a command of its own.
    if (digits && std::find(digits, digits + count, u'^') != digits + count)
        return RefuseCall(kGenerateDigits, u"INVALDIGITS", LINEERR_INVALDIGITS);
    if (is_dial_tone_check(digits)) {
        LogLine(u" TSPI_lineGenerateDigits: Checking for DIALTONE");
        if (ExecutePbxCommand(u"W", nullptr, 0) != 0) {
            LogLine(u"!TSPI_lineGenerateDigits(W): Exiting line (ERROR occured)");
            return LINEERR_OPERATIONFAILED;
        }
        LogLine(u" TSPI_lineGenerateDigits(W): OK !!!");
        return 0;
    }
    WCHAR text[kGenerateDigitsMax + 2] = {};
    // The letter selects tone or pulse, so "123" becomes "T123" and "45" becomes "P45".
    text[0] = mode == LINEDIGITMODE_DTMF ? u'T' : u'P';
    StrAppend(text, kGenerateDigitsMax + 2, digits ? digits : u"");
    // Every check on the request has passed by now, so a refused request leaves the running
    // generation alone.
    if (line.generating) StopDialing();
    if (count == 0) return 0;
    StrCopy(line.generate_digits, kGenerateDigitsMax + 2, text);
    // 0 stays 0, and the call's own digit duration is used. Other values are clamped: 20 becomes
    // 50 and 1000 becomes 255.
    line.generate_digit_duration =
        duration ? std::clamp(duration, kDialSpeedMin, kDialSpeedMax) : 0;
    const LONG token = BeginGeneration(end_to_end_id);
    // The digits join the dialling as the command's argument, as they are.
    const LONG scheduled = ScheduleRequest(kActionGenerateDigits, 0, u"^X", text);
    if (scheduled < 0) {
        // The token names this generation, so the rollback ends no other one.
        EndGenerationOf(token);
        line.generate_end_to_end_id = 0;
        return scheduled;
    }
    return 0;
}

}  // namespace mv::tsp
