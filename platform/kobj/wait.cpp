#include "platform/kobj/wait_objects.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/session_wake.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/sync_objects.h"
#include "platform/kobj/thread_object.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

constexpr DWORD kNotSatisfied = 0xFFFFFFFEu;

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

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
DWORD try_satisfy(std::vector<Slot>& slots, bool wait_all, DWORD tid) {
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

// Sleeps without running APCs; a TerminateThread is honoured between slices.
void plain_sleep(DWORD ms) {
    check_thread_termination();
    if (ms == 0) {
        sched_yield();
        return;
    }
    struct timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    bool forever = ms == INFINITE;
    if (!forever) {
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    for (;;) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        struct timespec next = now;
        next.tv_nsec += 50 * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_sec += 1;
            next.tv_nsec -= 1000000000L;
        }
        bool last =
            !forever && (next.tv_sec > deadline.tv_sec ||
                         (next.tv_sec == deadline.tv_sec && next.tv_nsec >= deadline.tv_nsec));
        if (last) next = deadline;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        if (last) return;
        check_thread_termination();
    }
}

}  // namespace

DWORD wait_for_objects(DWORD count, const HANDLE* handles, bool wait_all, DWORD timeout_ms,
                       bool alertable, const std::function<bool()>& extra_ready) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !extra_ready && !alertable) ||
        (count > 0 && handles == nullptr))
        return fail(ERROR_INVALID_PARAMETER);
    std::vector<Slot> slots(count);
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
    const std::uint64_t start = now_ns();
    bool first = true;
    for (;;) {
        check_thread_termination();
        std::uint32_t seen = wake_generation();
        if (count > 0) {
            WaitLockGuard lock;
            if (first) {
                for (Slot& s : slots)
                    if (s.event) s.pulse_seen = s.event->pulse_generation();
            }
            DWORD r = try_satisfy(slots, wait_all, tid);
            if (r != kNotSatisfied) return r;
        }
        first = false;
        if (extra_ready && extra_ready()) return WAIT_OBJECT_0 + count;
        if (alertable && apcs_pending()) {
            run_pending_apcs();
            return WAIT_IO_COMPLETION;
        }
        DWORD slice = kWaitSliceMs;
        if (timeout_ms != INFINITE) {
            // Never short: the rest is rounded up to whole milliseconds.
            std::uint64_t elapsed = now_ns() - start;
            std::uint64_t limit = static_cast<std::uint64_t>(timeout_ms) * 1000000u;
            if (elapsed >= limit) return WAIT_TIMEOUT;
            std::uint64_t rest_ms = (limit - elapsed + 999999u) / 1000000u;
            slice = static_cast<DWORD>(std::min<std::uint64_t>(slice, rest_ms));
        }
        wait_for_wake(seen, slice);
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
