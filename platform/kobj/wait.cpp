#include "platform/kobj/wait_objects.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/process_end_watch.h"
#include "platform/kobj/sync_objects.h"
#include "platform/kobj/thread_object.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

constexpr DWORD kNotSatisfied = 0xFFFFFFFEu;

struct Slot {
    std::shared_ptr<WaitableObject> object;
    EventObject* event = nullptr;  // pulses are seen only by the waits
    std::uint32_t pulse_seen = 0;
};

bool slot_ready(Slot& s, DWORD tid) {
    return s.object->is_signalled(tid) || (s.event && s.event->pulse_available(s.pulse_seen));
}

DWORD slot_take(Slot& s, DWORD tid) {
    if (s.object->is_signalled(tid)) return s.object->acquire(tid);
    s.event->take_pulse();
    return WAIT_OBJECT_0;
}

// With the wait lock held: acquires what satisfies the wait, or answers
// kNotSatisfied.
DWORD try_satisfy(std::span<Slot> slots, bool wait_all, DWORD tid) {
    if (!wait_all) {
        for (DWORD i = 0; i < slots.size(); ++i) {
            if (!slot_ready(slots[i], tid)) continue;
            DWORD r = slot_take(slots[i], tid);
            return (r == WAIT_ABANDONED ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
        return kNotSatisfied;
    }
    for (Slot& s : slots) {
        if (slot_ready(s, tid)) continue;
        // Not all at once: a pulse that came meanwhile is lost to this wait.
        for (Slot& e : slots)
            if (e.event) e.pulse_seen = e.event->pulse_generation();
        return kNotSatisfied;
    }
    DWORD abandoned = kNotSatisfied;
    for (DWORD i = 0; i < slots.size(); ++i)
        if (slot_take(slots[i], tid) == WAIT_ABANDONED && abandoned == kNotSatisfied) abandoned = i;
    return abandoned == kNotSatisfied ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandoned;
}

DWORD fail(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The absolute deadline of a wait of `timeout_ms` from now; null for
// INFINITE. Never short: the sleep ends at or after it.
const timespec* deadline_of(DWORD timeout_ms, timespec& storage) {
    if (timeout_ms == INFINITE) return nullptr;
    storage = monotonic_after(monotonic_now(), timeout_ms);
    return &storage;
}

// Sleeps without running APCs, in one sleep; the thread's alert word wakes
// it early for a TerminateThread, which it then honours.
void plain_sleep(DWORD ms) {
    check_thread_termination();
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec storage{};
    const timespec* deadline = deadline_of(ms, storage);
    const WakeWord alert = current_thread_alert_word();
    for (;;) {
        WakeWatch watch{alert, wake_seen(alert)};
        check_thread_termination();
        if (deadline && monotonic_reached(*deadline)) return;
        sleep_on_words(&watch, 1, deadline);
    }
}

// A holder of an object in another process, whose end the sleep watches.
struct Holder {
    DWORD pid;
    std::uint64_t start_time;
    WakeWord word;
};

}  // namespace

DWORD wait_for_objects(DWORD count, const HANDLE* handles, bool wait_all, DWORD timeout_ms,
                       bool alertable, const ExtraCondition* extra) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !extra && !alertable) ||
        (count > 0 && handles == nullptr))
        return fail(ERROR_INVALID_PARAMETER);
    // Fixed room on the stack: a wait allocates nothing.
    Slot slot_room[MAXIMUM_WAIT_OBJECTS];
    const std::span<Slot> slots(slot_room, count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = std::dynamic_pointer_cast<WaitableObject>(lookup_object(handles[i]));
        if (!object) return fail(ERROR_INVALID_HANDLE);
        slots[i].event = dynamic_cast<EventObject*>(object.get());
        slots[i].object = std::move(object);
    }
    if (wait_all) {
        // One object twice cannot be acquired atomically.
        for (DWORD i = 0; i < count; ++i)
            for (DWORD j = i + 1; j < count; ++j)
                if (slots[i].object == slots[j].object) return fail(ERROR_INVALID_PARAMETER);
    }
    if (alertable) register_apc_thread();

    const DWORD tid = GetCurrentThreadId();
    timespec storage{};
    const timespec* deadline = deadline_of(timeout_ms, storage);
    // What the sleep watches: the thread's alert word (APCs, termination),
    // each object's word, and the caller's condition's.
    WakeWatch watches[MAXIMUM_WAIT_OBJECTS + 2];
    std::size_t watched = 0;
    watches[watched++] = {current_thread_alert_word(), 0};
    for (Slot& s : slots) watches[watched++] = {s.object->wake_word(), 0};
    if (extra && extra->word) watches[watched++] = {extra->word, 0};
    Holder holders[MAXIMUM_WAIT_OBJECTS];
    bool first = true;
    for (;;) {
        for (std::size_t i = 0; i < watched; ++i) watches[i].seen = wake_seen(watches[i].word);
        check_thread_termination();
        std::size_t held = 0;
        if (count > 0) {
            WaitLockGuard lock;
            if (first) {
                for (Slot& s : slots)
                    if (s.event) s.pulse_seen = s.event->pulse_generation();
            }
            DWORD r = try_satisfy(slots, wait_all, tid);
            if (r != kNotSatisfied) return r;
            for (Slot& s : slots) {
                std::uint64_t start_time = 0;
                if (DWORD pid = s.object->foreign_holder(&start_time))
                    holders[held++] = {pid, start_time, s.object->wake_word()};
            }
        }
        first = false;
        std::optional<timespec> due;
        if (extra && extra->ready(due)) return WAIT_OBJECT_0 + count;
        if (alertable && apcs_pending()) {
            run_pending_apcs();
            return WAIT_IO_COMPLETION;
        }
        if (deadline && monotonic_reached(*deadline)) return WAIT_TIMEOUT;
        const timespec* until = deadline;
        if (due && (!until || earlier(*due, *until))) until = &*due;
        // A holder in another process that ends without releasing moves the
        // object's word, as a release would.
        std::optional<ProcessEndWatch> ends[MAXIMUM_WAIT_OBJECTS];
        for (std::size_t i = 0; i < held; ++i)
            ends[i].emplace(holders[i].pid, holders[i].start_time, holders[i].word);
        sleep_on_words(watches, watched, until);
    }
}

}  // namespace mv::platform

using namespace mv::platform;

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
    return wait_for_objects(1, &handle, false, timeout_ms, false);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD timeout_ms, BOOL alertable) {
    return wait_for_objects(1, &handle, false, timeout_ms, alertable != FALSE);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
    return WaitForMultipleObjectsEx(count, handles, wait_all, timeout_ms, FALSE);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                               BOOL alertable) {
    if (count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return wait_for_objects(count, handles, wait_all != FALSE, timeout_ms, alertable != FALSE);
}

void Sleep(DWORD ms) {
    plain_sleep(ms);
}

DWORD SleepEx(DWORD ms, BOOL alertable) {
    if (!alertable) {
        plain_sleep(ms);
        return 0;
    }
    DWORD r = wait_for_objects(0, nullptr, false, ms, true);
    return r == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}
