/*
 * Lets a thread sleep until the device event handler reports an awaited code. WaitForEvent puts a
 * waiter from its own stack into a shared list, lets the provider lock go and sleeps in steps.
 * WakeEventWaiters and EndEventWaitAsTimeout settle waiters under the list's mutex. The wait then
 * takes its waiter off the list and judges the result by the code that the waiter holds.
 */
#include "tsp/event_wait.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/device_event_codes.h"
#include "platform/kobj/kernel_objects.h"
#include "tsp/delayed_action.h"
#include "tsp/hidden_link.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

namespace de = device_event;

struct Waiter {
    HANDLE event;
    DWORD awaited;
    bool settled = false;  // woken once: later events change nothing
};

// The waiters of the running waits; a waker signals under the lock, so a
// waiter's event is never closed while it is being signalled.
std::mutex g_mutex;
std::vector<Waiter*> g_waiters;

void settle(Waiter& w) {
    w.settled = true;
    SetEvent(w.event);
}

bool wakes(const Waiter& w, DWORD code) {
    if (w.settled) return false;
    if (code == w.awaited) return true;
    return w.awaited == de::kDialTone &&
           (code == de::kStutterDialTone || code == de::kMessageWaiting ||
            code == de::kConfirmationTone);
}

void end_as_timeout_locked() {
    for (Waiter* w : g_waiters) {
        if (w->settled) continue;
        w->awaited = de::kDetectionTimeout;
        settle(*w);
    }
}

}  // namespace

LONG WaitForEvent(DWORD code, DWORD seconds) {
    LogLineF(u" === WaitForEvent ;E%x", code);
    Waiter waiter{CreateEvent(nullptr, FALSE, FALSE, nullptr), code, false};
    if (!waiter.event) {
        LogLine(u"!=== WaitForEvent: no event to wait on !");
        return -1;
    }
    {
        // Listed before the provider lock is let go, so an event handled right after that finds
        // the waiter.
        const std::lock_guard lock(g_mutex);
        g_waiters.push_back(&waiter);
    }
    HiddenLink& link = TheHiddenLink();
    bool woken = false;
    {
        const ProviderUnlocked unlocked;
        for (DWORD step = 0; step < seconds && !woken; ++step) {
            // On the delayed-action thread a step lasts only until the next tick: a 3-second wait
            // begun 400 ms after a tick takes steps of 600, 1000 and 1000 ms.
            woken = WaitForSingleObject(waiter.event, link.MsUntilTick()) == WAIT_OBJECT_0;
            if (!woken) link.RunTick();
        }
    }
    DWORD got = 0;
    {
        // The waiter lives on this stack, so it must leave the list before its event is closed and
        // the function returns.
        const std::lock_guard lock(g_mutex);
        g_waiters.erase(std::find(g_waiters.begin(), g_waiters.end(), &waiter));
        // Read again under the lock: an event that came after the last step ran out still counts.
        woken = waiter.settled;
        got = waiter.awaited;
    }
    CloseHandle(waiter.event);
    LONG result = -1;
    if (woken) {
        LogLineF(u" === WaitForEvent: Got ;E%x", got);
        result = got == code ? 0 : -1;
    } else {
        LogLine(u" === WaitForEvent: timed-out !");
    }
    LogLineF(u" === WaitForEvent returns %x", static_cast<DWORD>(result));
    return result;
}

void WakeEventWaiters(DWORD code) {
    const std::lock_guard lock(g_mutex);
    if (code == de::kDetectionTimeout) {
        end_as_timeout_locked();
        return;
    }
    for (Waiter* w : g_waiters)
        if (wakes(*w, code)) settle(*w);
}

bool WaitingForEvent() {
    const std::lock_guard lock(g_mutex);
    return !g_waiters.empty();
}

void EndEventWaitAsTimeout() {
    EmptyNextPbxCommand();
    const std::lock_guard lock(g_mutex);
    end_as_timeout_locked();
}

}  // namespace mv::tsp
