/*
 * Fills a call with its dial timing, texts and number, judges calls by that number or by their
 * state, and drops those whose countdown has run out. Values from TAPI's structures are checked
 * against the structure's size or held within bounds, and settings stand in for missing timings.
 * SetActiveAddress may put a mode letter before the number it stores, and IsExternalCall skips
 * that letter again before it compares the number with the location's prefixes.
 */
#include "tsp/call_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/os_class.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_drop.h"
#include "tsp/call_reports.h"
#include "tsp/config_values.h"
#include "tsp/remote_log.h"
#include "tsp/tapi_location.h"
#include "tsp/text_conversion.h"
#include "tsp/tspi_version.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr std::size_t kPrefixChars = 16;

DWORD bounded(std::uint64_t value, DWORD low, DWORD high) {
    return static_cast<DWORD>(std::clamp<std::uint64_t>(value, low, high));
}

// A text of the call parameters into a field: the bytes at offset for size,
// when both are nonzero and they lie inside the structure.
bool copy_param_text(const LINECALLPARAMS* params, DWORD size, DWORD offset, WCHAR* field,
                     std::size_t capacity) {
    if (size == 0 || offset == 0) return false;
    // Added in 64 bits so the sum cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010
    // and is refused, where 32 bits would give 0x10 and pass.
    const std::uint64_t end = std::uint64_t{offset} + size;
    if (end > params->dwTotalSize) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(params) + offset;
    if (win32::os_is_nt_family()) {
        // The size is in bytes and an odd last byte is dropped: 7 bytes hold 3 characters.
        const std::size_t chars = size / sizeof(WCHAR);
        std::size_t n = 0;
        // Stops one short of the capacity to leave room for the final zero.
        for (; n < chars && n + 1 < capacity; ++n) {
            WCHAR c;
            // Copied bytewise because the offset need not be aligned for a wide character.
            std::memcpy(&c, bytes + n * sizeof(WCHAR), sizeof c);
            if (c == 0) break;
            field[n] = c;
        }
        field[n] = 0;
        return true;
    }
    char ansi[kConversionLimit];
    // The source need not end in a zero, so it is cut to the buffer and terminated there before
    // the conversion.
    const std::size_t n = std::min<std::size_t>(size, sizeof ansi - 1);
    std::memcpy(ansi, bytes, n);
    ansi[n] = 0;
    WCHAR wide[kConversionLimit];
    // A failed conversion empties the field but still counts as a text given.
    StrCopy(field, capacity, ToWide(wide, ansi) ? wide : u"");
    return true;
}

bool is_mode_letter(WCHAR c) {
    return c == u'T' || c == u't' || c == u'P' || c == u'p';
}

}  // namespace

void SetCallTiming(ATSPCallData* call, const LINEDIALPARAMS* params) {
    if (!call) return;
    const DWORD pause = ReadHiddenSetting(hidden_value::kCommaPause);
    const DWORD dtmf = ReadHiddenSetting(hidden_value::kDtmfDuration);
    // Multiplied in 64 bits, so a huge setting is cut to the maximum instead of wrapping to a
    // small wait: 5000000 seconds becomes 255000 ms.
    const std::uint64_t dial_tone = std::uint64_t{TheLineData().dial_tone_timeout} * 1000;
    const auto given = [](DWORD value, std::uint64_t setting) -> std::uint64_t {
        return value ? value : setting;
    };
    const LINEDIALPARAMS none{};
    const LINEDIALPARAMS& p = params ? *params : none;
    call->dial_pause = bounded(given(p.dwDialPause, pause), kDialPauseMin, kDialPauseMax);
    // The bounds apply after the choice: a given 20 is raised to 50 and 400 is cut to 255, while 0
    // takes the DTMF setting, which also serves the digit duration.
    call->dial_speed = bounded(given(p.dwDialSpeed, dtmf), kDialSpeedMin, kDialSpeedMax);
    call->digit_duration = bounded(given(p.dwDigitDuration, dtmf), kDialSpeedMin, kDialSpeedMax);
    call->wait_for_dialtone =
        bounded(given(p.dwWaitForDialtone, dial_tone), kDialToneWaitMin, kDialToneWaitMax);
}

void SetCallTexts(ATSPCallData* call, const LINECALLPARAMS* params) {
    // Without parameters, or for a text that is refused, the fields keep what they held.
    if (!call || !params) return;
    if (copy_param_text(params, params->dwDisplayableAddressSize,
                        params->dwDisplayableAddressOffset, call->displayable, kAddressChars))
        LogLineF(u" $@$@$@$ Address = [%s]", call->displayable);
    if (copy_param_text(params, params->dwCalledPartySize, params->dwCalledPartyOffset,
                        call->called_party, kPartyChars))
        LogLineF(u" $@$@$@$ Name = [%s]", call->called_party);
    if (copy_param_text(params, params->dwCommentSize, params->dwCommentOffset, call->comment,
                        kAddressChars))
        LogLineF(u" $@$@$@$ Comment = [%s]", call->comment);
}

void SetActiveAddress(const WCHAR* number) {
    ATSPCallData* call = TheLineData().active;
    if (!call) return;
    if (!number) {
        call->destination[0] = 0;
        call->displayable[0] = 0;
        return;
    }
    WCHAR destination[kAddressChars] = {};
    // The buffer is all zeros, so a letter in its first place is already a terminated text to
    // which the number is appended.
    if (NegotiatedTspiVersion() > 0x10003 && !is_mode_letter(number[0]))
        destination[0] = GetToneOrPulse();
    StrAppend(destination, kAddressChars, number);
    StrReplaceChar(destination, u'-', u',');
    StrCopy(call->destination, kAddressChars, destination);
    // Takes the number as given, with its dashes: in tone mode "555-1234" is stored as "T555,1234"
    // and shown as "555-1234".
    if (call->displayable[0] == 0)
        StrCopy(call->displayable, kAddressChars,
                number[0] == u'T' || number[0] == u'P' ? number + 1 : number);
}

bool IsExternalCall(int log, const ATSPCallData* call) {
    if (!call) return false;
    WCHAR outside[kPrefixChars];
    WCHAR long_distance[kPrefixChars];
    GetLocationPrefixes(outside, long_distance, kPrefixChars);
    if (log)
        LogLineF(u" is External - Address (%s) , Local (%s), LD (%s)", call->destination, outside,
                 long_distance);
    const WCHAR* rest = call->destination;
    while (*rest == u'P' || *rest == u'T' || *rest == u' ') ++rest;
    const auto begins_with = [rest](const WCHAR* prefix) {
        // An empty prefix matches nothing; otherwise a location without one would make every call
        // external. With the prefix "9", the destination "T9,5551234" is compared from the 9 on
        // and matches.
        const std::size_t n = StrLen(prefix);
        return n && StrLen(rest) >= n && StrCompareNoCaseN(rest, prefix, n) == 0;
    };
    if (begins_with(outside)) {
        if (log) LogLine(u" is External - return true (local)");
        return true;
    }
    if (begins_with(long_distance)) {
        if (log) LogLine(u" is External - return true (LD)");
        return true;
    }
    if (log) LogLine(u" is External - return false !");
    return false;
}

bool IsAnswered(int log, const ATSPCallData* call) {
    if (!call) return false;
    const bool answered =
        call->state == LINECALLSTATE_CONNECTED || call->state == LINECALLSTATE_CONFERENCED;
    if (log) {
        LogLineF(u" After Answer - (%s)", CallStateName(call->state));
        LogLineF(u" After Answer = %s", answered ? u"YES" : u"NO");
    }
    return answered;
}

void CallTick() {
    ATSPLineData& line = TheLineData();
    if (line.pbx_state != 0) return;
    for (int i = 0; i < kCallCount; ++i) {
        ATSPCallData& call = line.calls[i];
        // The order of the tests matters: a free slot is not touched, and a countdown of 0 is not
        // decremented, which would wrap it. A countdown of 3 reaches 0 on the third tick and goes
        // on to the drop.
        if (!line.call_in_use[i] || call.countdown == 0 || --call.countdown != 0) continue;
        // Such a call has nothing to drop, and its countdown stays at 0.
        if (call.state == 0 || call.state == LINECALLSTATE_IDLE) continue;
        // Set before the drop, so that a held call still there at the next tick counts from 1 to 0
        // and is dropped again.
        if (call.state == LINECALLSTATE_ONHOLD) call.countdown = 1;
        DropCall(&call, 0);
    }
}

}  // namespace mv::tsp
