// Generating tones on the `Active` call: the device plays up to 8 items
// (command 4321), and a one-shot timer ends the tone after its duration.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_control_checks.h"
#include "tsp/device_request.h"
#include "tsp/device_session.h"
#include "tsp/digits_tones.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/tone_lists.h"
#include "tsp/tone_table.h"

namespace mv::tsp {
namespace {

constexpr const WCHAR* kGenerateTone = u"TSPI_lineGenerateTone";
constexpr std::uint16_t kBuiltInVolume = 8000;
constexpr DWORD kNoOffTime = 0xFFFFFFFF;
// Segments are copied as raw bytes into the device's items, so both layouts must have the same
// size.
static_assert(sizeof(ToneSegment) == kToneGenerateItemBytes);
// ReadToneTable may fill 8 segments, and arrays sized by kToneGenerateItems receive them.
static_assert(kMaxToneSegments == kToneGenerateItems);

// The items serve when no table is stored under the name; count tells how many of the two are
// filled.
struct BuiltInTone {
    DWORD mode;
    const WCHAR* name;  // of its stored table
    ToneSegment items[2];
    std::size_t count;
};

// Ringback and busy are two frequencies with one cadence, each a segment of its own: busy is 480
// and 620 Hz, both half a second on and half a second off.
const BuiltInTone kBuiltIns[] = {
    {LINETONEMODE_RINGBACK,
     u"Ringback",
     {{440, kBuiltInVolume, 2000, 4000}, {480, kBuiltInVolume, 2000, 4000}},
     2},
    {LINETONEMODE_BUSY,
     u"Busy",
     {{480, kBuiltInVolume, 500, 500}, {620, kBuiltInVolume, 500, 500}},
     2},
    {LINETONEMODE_BEEP, u"Beep", {{1000, kBuiltInVolume, 700, 0}}, 1},
    {LINETONEMODE_BILLING, u"Billing", {{1000, kBuiltInVolume, 700, 10000}}, 1},
};

// Null also for mode 0 and for the custom mode, which callers must test separately.
const BuiltInTone* built_in(DWORD mode) {
    for (const BuiltInTone& t : kBuiltIns)
        if (t.mode == mode) return &t;
    return nullptr;
}

// Stops at the limit instead of wrapping: 70000 becomes 65535, not 4464.
std::uint16_t sixteen_bits(DWORD value) {
    return static_cast<std::uint16_t>(std::min<DWORD>(value, 0xFFFF));
}

// The items of a mode into `items` (room for 8), and the time the timer
// runs (0: none). False for a mode that is no tone.
bool tone_items(DWORD mode, DWORD duration, DWORD count, const LINEGENERATETONE* tones,
                ToneSegment* items, std::size_t* n, DWORD* timer_ms) {
    *timer_ms = duration;
    // Relies on the caller having checked that there are 1 to 8 tones and that the pointer is not
    // null.
    if (mode == LINETONEMODE_CUSTOM) {
        *n = count;
        for (DWORD i = 0; i < count; ++i)
            items[i] = {sixteen_bits(tones[i].dwFrequency), sixteen_bits(tones[i].dwVolume),
                        tones[i].dwCadenceOn, tones[i].dwCadenceOff};
        return true;
    }
    const BuiltInTone* tone = built_in(mode);
    if (!tone) return false;
    *n = ReadToneTable(tone->name, items);
    // A stored table wins over the built-in items, which are copied only when it gave no segments.
    if (*n == 0) {
        *n = tone->count;
        std::copy(tone->items, tone->items + tone->count, items);
    }
    // Billing plays a single segment, however many the stored table holds.
    if (mode == LINETONEMODE_BILLING) {
        *n = 1;
        // Without a duration the timer is set from the on time plus kBillingTail. The sum is made
        // in 64 bits, so a huge stored on time is capped rather than wrapped to a short one.
        if (duration == 0) {
            items[0].off_ms = kNoOffTime;
            *timer_ms = static_cast<DWORD>(
                std::min<std::uint64_t>(std::uint64_t{items[0].on_ms} + kBillingTail, 0xFFFFFFFF));
        }
    }
    return true;
}

}  // namespace

LONG LineGenerateTone(HDRVCALL hdCall, DWORD end_to_end_id, DWORD mode, DWORD duration, DWORD count,
                      const LINEGENERATETONE* tones) {
    // Held to the end: the timer starts before the device is told to play, and its callback must
    // wait for this lock, so the stop cannot overtake the start.
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    LogLineF(u" TSPI_lineGenerateTone(EndToEndID=%.08lx)", end_to_end_id);
    // While a generation runs the PBX command is not asked about, so a new tone can replace it or
    // mode 0 can stop it.
    if (!line.generating && PbxCommandRuns()) return LINEERR_OPERATIONUNAVAIL;
    if (!line.in_service)
        return RefuseCall(kGenerateTone, u"INVALLINESTATE", LINEERR_INVALLINESTATE);
    if (const LONG refused = CheckActiveCall(kGenerateTone, hdCall, false)) return refused;
    if (!(GetExtCapabilities() & kExtCapsTones))
        return RefuseCall(kGenerateTone, u"OPERATIONUNAVAIL", LINEERR_OPERATIONUNAVAIL);
    if (mode == LINETONEMODE_CUSTOM && (count > kToneGenerateItems || count == 0 || !tones))
        return RefuseCall(kGenerateTone, u"INVALTONE", LINEERR_INVALTONE);
    // A refusal changes nothing: the mode is known before a generation stops.
    if (mode != 0 && mode != LINETONEMODE_CUSTOM && !built_in(mode))
        return RefuseCall(kGenerateTone, u"INVALTONEMODE", LINEERR_INVALTONEMODE);
    // Comes before BeginGeneration, which overwrites the end-to-end ID that the previous
    // generation is reported with.
    StopDialing();
    if (mode == 0) {
        LogLine(u" TSPI_lineGenerateTone: OK");
        return 0;
    }
    ToneSegment items[kToneGenerateItems] = {};
    std::size_t n = 0;
    DWORD timer_ms = 0;
    // The result needs no test, since modes that are no tone were refused above.
    tone_items(mode, duration, count, tones, items, &n, &timer_ms);
    std::memcpy(line.tone_generate, items, n * sizeof(ToneSegment));
    line.tone_generate_count = static_cast<DWORD>(n);
    const LONG token = BeginGeneration(end_to_end_id);
    // With no time set there is no timer, and the generation lasts until something else ends it. A
    // timer that fails is logged and the tone is still sent.
    if (timer_ms != 0 && !StartToneTimer(timer_ms, token))
        LogLine(u"!TSPI_lineGenerateTone: Timer error !!!");
    // The length covers just the filled segments: two of 12 bytes give 24.
    const DWORD bytes = static_cast<DWORD>(n * sizeof(ToneSegment));
    SendDeviceRequest(client_command::kGenerateTones, bytes, 0, line.tone_generate, bytes);
    LogLine(u" TSPI_lineGenerateTone: OK");
    return 0;
}

}  // namespace mv::tsp
