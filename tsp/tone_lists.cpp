/*
 * Keeps the device's tone monitor list and decides who reports the end of a generation. Monitor
 * entries live in a packed array of the line object, which is rebuilt in place and sent whole
 * after a change. A generation starts with BeginGeneration, whose token StartToneTimer hands to
 * the timer callback. That callback, running on another thread, takes the provider lock and
 * reports the end only if its token is still in the generation word.
 */
#include "tsp/tone_lists.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/command_block.h"
#include "common/system_commands.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/mm/mm_timer.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_reports.h"
#include "tsp/device_request.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

namespace cc = client_command;

// Shared by all generations, so that a late timer's token differs from that of the generation that
// followed.
std::atomic<LONG> g_last_token{0};
// Timer callbacks that run now: the library waits for them before it goes.
std::atomic<int> g_callbacks_running{0};

// Lowest byte first on any machine: 0x12345678 is stored as 78 56 34 12.
void put_u32(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

// Each byte is widened before its shift; a top byte of 0x80 or more would otherwise be shifted
// into the sign of an int.
DWORD get_u32(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 |
           static_cast<DWORD>(at[2]) << 16 | static_cast<DWORD>(at[3]) << 24;
}

void tone_timer_elapsed(UINT timer, UINT, DWORD_PTR token, DWORD_PTR, DWORD_PTR) {
    // Declared before the guard, so a callback still waiting for the lock is counted, and the
    // count drops only after the lock is released.
    struct Running {
        Running() { ++g_callbacks_running; }
        ~Running() { --g_callbacks_running; }
    } running;
    LogLine(u" TSPI_lineGenerateTone: Timer elapsed !!!");
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    // A newer timer may have stored its own ID while this callback waited; that one must stay so
    // it can be killed.
    if (line.tone_timer_id == timer) line.tone_timer_id = 0;
    if (!EndGenerationOf(static_cast<LONG>(token))) return;
    SendDeviceRequest(cc::kGenerateTones, 0, 0);
    // The event carries the end-to-end ID, so the ID is cleared only afterwards.
    SendLineEvent(line.active ? line.active->htCall : 0, LINE_GENERATE, LINEGENERATETERM_DONE,
                  line.generate_end_to_end_id, GetTickCount());
    line.generate_end_to_end_id = 0;
}

// Before the provider's code goes away, a timer that has not run is taken
// back and a callback that runs is waited for.
struct TimerDrain {
    ~TimerDrain() {
        // Killing the timer first keeps a new callback from starting during the wait, which is
        // bounded at 5000 sleeps of a millisecond.
        if (const UINT timer = TheLineData().tone_timer_id) timeKillEvent(timer);
        for (int i = 0; i < 5000 && g_callbacks_running.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
} g_timer_drain;

}  // namespace

LONG ZeroMonitorList() {
    ATSPLineData& line = TheLineData();
    LogLine(u" ****** zeroMonitorList ******");
    // Read before the wipe, since it decides whether the device has a list to drop. The wipe
    // stands even when the link is missing.
    const bool had_entries = line.tone_monitor_count != 0;
    std::memset(line.tone_monitor_in_use, 0, sizeof line.tone_monitor_in_use);
    std::memset(line.tone_monitor, 0, sizeof line.tone_monitor);
    line.tone_monitor_count = 0;
    if (!TheHiddenLink().EnsureHiddenLink()) return LINEERR_NODRIVER;
    if (had_entries)
        TheHiddenLink().SendHiddenRequest(request_class::kCommand, 0, cc::kMonitorTones, 0, nullptr,
                                          0);
    return 0;
}

LONG UpdateMonitorList(DWORD list_id, const LINEMONITORTONE* entries, DWORD count) {
    ATSPLineData& line = TheLineData();
    if (!TheHiddenLink().EnsureHiddenLink()) return LINEERR_NODRIVER;
    LogLineF(u" ****** updateMonitorList(ID=%.08lx,num=%d) ******", list_id, count);
    if (!entries) count = 0;
    std::size_t kept = 0;
    // Room is checked before anything moves, so a refusal leaves the list intact. With 15 entries
    // of other lists, 6 new ones fit (21) and 7 are refused.
    for (std::size_t i = 0; i < kToneMonitorEntries; ++i)
        if (line.tone_monitor_in_use[i] && get_u32(line.tone_monitor[i]) != list_id) ++kept;
    if (kept + count > kMonitorEntriesPerCommand) {
        LogLineF(u"!updateMonitorList: Exiting line (RESOURCEUNAVAIL: %d entries)",
                 static_cast<int>(kept + count));
        return LINEERR_RESOURCEUNAVAIL;
    }
    // The other lists' entries move up in their order, the new ones follow.
    std::size_t total = 0;
    // Compacts in place: total never passes i, so no unread entry is overwritten. With lists A, B,
    // A, C and A being replaced, B moves to 0 and C to 1.
    for (std::size_t i = 0; i < kToneMonitorEntries; ++i) {
        if (!line.tone_monitor_in_use[i] || get_u32(line.tone_monitor[i]) == list_id) continue;
        if (i != total)
            std::memcpy(line.tone_monitor[total], line.tone_monitor[i], kToneMonitorEntryBytes);
        line.tone_monitor_in_use[total++] = 1;
    }
    for (DWORD n = 0; n < count; ++n, ++total) {
        const LINEMONITORTONE& e = entries[n];
        BYTE* at = line.tone_monitor[total];
        put_u32(at, list_id);
        put_u32(at + 4, e.dwAppSpecific);
        put_u32(at + 8, e.dwDuration);
        put_u32(at + 12, e.dwFrequency1);
        put_u32(at + 16, e.dwFrequency2);
        put_u32(at + 20, e.dwFrequency3);
        line.tone_monitor_in_use[total] = 1;
    }
    // Clears what the compaction left behind, or moved entries would be found twice next time.
    for (std::size_t i = total; i < kToneMonitorEntries; ++i) {
        line.tone_monitor_in_use[i] = 0;
        std::memset(line.tone_monitor[i], 0, kToneMonitorEntryBytes);
    }
    line.tone_monitor_count = static_cast<DWORD>(total);
    LogLineF(u" ****** updateMonitorList(tot=%d) ******", static_cast<int>(total));
    const DWORD bytes = static_cast<DWORD>(total * kToneMonitorEntryBytes);
    TheHiddenLink().SendHiddenRequest(request_class::kCommand, 0, cc::kMonitorTones, bytes,
                                      total ? line.tone_monitor[0] : nullptr, bytes);
    return 0;
}

LONG BeginGeneration(DWORD end_to_end_id) {
    ATSPLineData& line = TheLineData();
    LONG token = 0;
    // The counter can wrap round to 0, which means that no generation runs, so that value is
    // skipped.
    do {
        token = ++g_last_token;
    } while (token == 0);
    line.generate_end_to_end_id = end_to_end_id;
    InterlockedExchange(&line.generating, token);
    return token;
}

bool EndGeneration() {
    return InterlockedExchange(&TheLineData().generating, 0) != 0;
}

bool EndGenerationOf(LONG token) {
    // Token 0 is turned away first, because it would match the idle word and claim an end that
    // never was.
    return token != 0 && InterlockedCompareExchange(&TheLineData().generating, 0, token) == token;
}

// The caller's lock holds the callback back until the timer ID is stored, even when the time is
// very short.
bool StartToneTimer(DWORD ms, LONG token) {
    const MMRESULT timer = timeSetEvent(ms, 0, tone_timer_elapsed, static_cast<DWORD_PTR>(token),
                                        TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
    TheLineData().tone_timer_id = timer;
    return timer != 0;
}

// Leaves the generation word alone; ending the generation is a separate step.
void KillToneTimer() {
    ATSPLineData& line = TheLineData();
    if (line.tone_timer_id) timeKillEvent(line.tone_timer_id);
    line.tone_timer_id = 0;
}

bool ToneTimerCallbackRuns() {
    return g_callbacks_running.load() > 0;
}

}  // namespace mv::tsp
