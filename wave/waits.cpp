/*
 * Holds a caller until a word of the shared record changes, while its thread goes on serving
 * messages; a thread timer wakes GetMessage so that a quiet thread still gets to look. ReplyWait
 * claims the reply fields when built, wait() watches for the awaited code to become 0, and the
 * destructor frees the claim. open_close_wait() watches the caller's word for kIdle instead. The
 * word is looked at again after every message, but only ticks of the wait's own timer count
 * towards its limit.
 */
#include "wave/waits.h"
#include "platform/kobj/kernel_objects.h"
#include "wave/device_link.h"

#include <atomic>

#include "platform/window/window.h"
#include "wave/driver_state.h"
#include "wave/event_thread.h"

namespace mv::wave {
namespace {

constexpr UINT kReplyTickMs = 123;
constexpr UINT kOpenCloseTickMs = 100;

std::atomic<bool> g_open_close_wait_runs{false};

// Takes the thread's next message; false (and WM_QUIT put back) when the
// thread is told to quit.
bool next_message(MSG* m) {
    const BOOL got = GetMessage(m, 0, 0, 0);
    if (got > 0) return true;
    // GetMessage has already removed WM_QUIT, so it is posted again for the caller's own message
    // loop to find.
    if (got == 0) PostQuitMessage(static_cast<int>(m->wParam));
    return false;
}

bool own_tick(const MSG& m, UINT_PTR timer) {
    return m.message == WM_TIMER && m.hwnd == 0 && m.wParam == timer;
}

}  // namespace

ReplyWait::ReplyWait(BYTE code) : code_(code) {
    claim();
}

bool ReplyWait::claim() {
    DriverRecord& r = record();
    DriverLock lock;
    // A claim left by a process that no longer runs is taken over. One held by this same process
    // still counts, so a second wait nested in a dispatched message stays unclaimed.
    const bool held =
        r.reply_waiter_pid != 0 && (r.reply_waiter_pid == own_pid() ||
                                    process_running(r.reply_waiter_pid, r.reply_waiter_start));
    if (held) return false;
    r.reply_waiter_pid = own_pid();
    r.reply_waiter_start = own_start();
    r.awaited_reply = 0;
    shared_store(r.awaited_code, code_);
    claimed_ = true;
    return true;
}

void ReplyWait::again() {
    if (!claimed_) return;
    DriverRecord& r = record();
    DriverLock lock;
    r.awaited_reply = 0;
    shared_store(r.awaited_code, code_);
}

ReplyWait::~ReplyWait() {
    if (!claimed_) return;
    DriverRecord& r = record();
    DriverLock lock;
    if (shared_load(r.awaited_code) == code_) shared_store(r.awaited_code, BYTE{0});
    r.reply_waiter_pid = 0;
    r.reply_waiter_start = 0;
}

int ReplyWait::wait(int factor, BYTE* reply) {
    DriverRecord& r = record();
    const UINT_PTR timer = SetTimer(0, 0, kReplyTickMs, nullptr);
    if (!timer) {
        if (claimed_) {
            DriverLock lock;
            if (shared_load(r.awaited_code) == code_) shared_store(r.awaited_code, BYTE{0});
        }
        return 1;
    }
    const int limit = factor > 0 ? factor * 10 : 12;
    int ticks = 0;
    int result = 1;
    MSG m{};
    for (;;) {
        if (claimed_ && shared_load(r.awaited_code) == 0) {
            if (reply) *reply = shared_load(r.awaited_reply);
            result = 0;
            break;
        }
        if (!next_message(&m)) break;
        if (!own_tick(m, timer)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
            continue;
        }
        if (!claimed_) {
            // Ticks spent trying for the claim count too: with factor 1, a wait that gets it on
            // tick 4 has 6 of its 10 left.
            claim();
        } else {
            BYTE found = 0;
            if (take_awaited_event(code_, &found)) {
                if (reply) *reply = found;
                DriverLock lock;
                if (shared_load(r.awaited_code) == code_) shared_store(r.awaited_code, BYTE{0});
                result = 0;
                break;
            }
        }
        if (++ticks >= limit) {
            if (claimed_) {
                DriverLock lock;
                if (shared_load(r.awaited_code) == code_) shared_store(r.awaited_code, BYTE{0});
            }
            break;
        }
    }
    KillTimer(0, timer);
    return result;
}

void end_reply_wait() {
    DriverRecord& r = record();
    DriverLock lock;
    shared_store(r.awaited_code, BYTE{0});
}

int open_close_wait(int factor, const LONG* word) {
    // A message dispatched below may lead back here; the flag makes that inner call return 1 at
    // once instead of nesting.
    if (g_open_close_wait_runs.exchange(true)) return 1;
    struct Done {
        ~Done() { g_open_close_wait_runs = false; }
    } done;
    const UINT_PTR timer = SetTimer(0, 0, kOpenCloseTickMs, nullptr);
    if (!timer) return 1;
    const int limit = factor > 0 ? factor * 10 : 3;
    int ticks = 0;
    int result = 1;
    MSG m{};
    for (;;) {
        forget_dead_open_close();
        if (shared_load(*word) == kIdle) {
            result = 0;
            break;
        }
        if (!next_message(&m)) break;
        if (!own_tick(m, timer)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
            continue;
        }
        if (++ticks >= limit) break;
    }
    KillTimer(0, timer);
    return result;
}

}  // namespace mv::wave
