// The TSPI entry points for digits and tones on the `Active` call: dialing
// more of the number, watching the digits from the line, gathering digits
// for an application, and generating digits and tones toward the line, and
// watching for tones. Detected digits and tones come through the device
// event handler, the gather's time-outs through the one-second tick.
//
// lineDial is asynchronous (a request ID, completed at once; the delayed
// action dials); the others answer 0 or a LINEERR code, and their results
// come later as LINE_MONITORDIGITS, LINE_GATHERDIGITS, LINE_GENERATE and
// LINE_MONITORTONE. Each takes the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/tapi/tspi.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// The most digits a generation takes, and a gather's termination digits.
inline constexpr DWORD kGenerateDigitsMax = 39;
inline constexpr std::size_t kTerminationDigitsMax = 40;
// The bit of the extended capability word for generating and watching
// tones.
inline constexpr DWORD kExtCapsTones = 0x10000;
// What the billing tone plays past its on time when it has no duration.
inline constexpr DWORD kBillingTail = 50;

LONG LineDial(DRV_REQUESTID request, HDRVCALL hdCall, const WCHAR* number, DWORD country);
LONG LineMonitorDigits(HDRVCALL hdCall, DWORD modes);
// `buffer` has room for `digits` characters; without one a running gather
// is only ended.
LONG LineGatherDigits(HDRVCALL hdCall, DWORD end_to_end_id, DWORD modes, WCHAR* buffer,
                      DWORD digits, const WCHAR* termination, DWORD first_timeout_ms,
                      DWORD inter_timeout_ms);
LONG LineGenerateDigits(HDRVCALL hdCall, DWORD end_to_end_id, DWORD mode, const WCHAR* digits,
                        DWORD duration);
LONG LineGenerateTone(HDRVCALL hdCall, DWORD end_to_end_id, DWORD mode, DWORD duration, DWORD count,
                      const LINEGENERATETONE* tones);
LONG LineMonitorTones(HDRVCALL hdCall, DWORD list_id, const LINEMONITORTONE* tones, DWORD count);

// A gather stops without a message (the provider lets go of TAPI's buffer),
// and the monitoring of digits stops. The caller holds the provider lock.
void StopGathering();
void StopDigitMonitoring();

// Whether `hdCall` is the `Active` call; else the refusal logged for `entry`.
LONG CheckActiveCall(const WCHAR* entry, HDRVCALL hdCall, bool disconnected_too);

}  // namespace mv::tsp
