/*
 * Keeps overlapped event requests out on the device and hands each event to a waiting caller or to
 * the hidden application. A request has an index that selects its event object, its OVERLAPPED and
 * its mailbox in the shared record; issue() arms it, and completed() empties the mailbox and arms
 * it again. The code byte is taken out atomically, so the event thread and a caller in
 * take_awaited_event cannot both handle one event. Both threads run in every attached process, but
 * requests are issued only in the one that opened the device. The second thread broadcasts mixer
 * notices.
 */
#include "wave/event_thread.h"
#include "platform/kobj/kernel_objects.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "common/device_caps.h"
#include "kernel/core/lumo_codes.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/window/window.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/mixer_channel.h"
#include "wave/stream_io.h"
#include "wave/trace.h"

namespace mv::wave {
namespace {

using namespace mv::kernel;

constexpr int kRequests = kShortRequests + kLongRequests;
// Longest time pending work and chores wait when neither an event nor a message wakes the thread.
constexpr DWORD kEventWaitMs = 20;
constexpr DWORD kNotifyWaitMs = 50;
constexpr DWORD kStopWaitMs = 500;
constexpr BYTE kCapabilitiesEvent = 226;

// A thread of the driver in this process, started once however often it is
// asked to start. Its end is awaited without the platform's waits, which a
// process that is ending may no longer offer the thread that stops it.
struct DriverThread {
    HANDLE handle = 0;
    DWORD id = 0;
    int starts = 0;
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;

    void say_ended() {
        std::lock_guard guard(m);
        ended = true;
        cv.notify_all();
    }
};

// Handles and OVERLAPPEDs belong to this process, while the mailboxes they fill are shared.
// in_flight is atomic because take_awaited_event reads it outside the event thread; open_count
// tells which device open a request was issued under.
struct EventRequests {
    HANDLE events[kRequests] = {};
    OVERLAPPED overlapped[kRequests] = {};
    std::atomic<bool> in_flight[kRequests] = {};
    DWORD open_count[kRequests] = {};
};

DriverThread g_event_thread;
DriverThread g_notify_thread;
EventRequests g_requests;

// Indexes 0 to 7 are the short mailboxes; 8 and 9 are long mailboxes 0 and 1.
BYTE* mailbox(int i) {
    DriverRecord& r = record();
    return i < kShortRequests ? r.short_mailboxes[i] : r.long_mailboxes[i - kShortRequests];
}

// Takes the code out of a mailbox (0: already taken, or nothing there).
BYTE take_code(int i) {
    return std::atomic_ref<BYTE>(mailbox(i)[0]).exchange(0);
}

// Clears the code only when it is the wanted one, so another event stays for completed(). Code 0
// is refused because it would match an empty mailbox.
bool take_code_if(int i, BYTE code) {
    BYTE expected = code;
    return code != 0 && std::atomic_ref<BYTE>(mailbox(i)[0]).compare_exchange_strong(expected, 0);
}

// A request still out is left alone, since its OVERLAPPED and mailbox can serve only one at a
// time. The mailbox is cleared before the call, because the device may fill it at once.
void issue(int i) {
    DriverRecord& r = record();
    if (g_requests.in_flight[i]) return;
    const HANDLE device = opener_handle();
    if (device == INVALID_HANDLE_VALUE) return;
    BYTE* box = mailbox(i);
    const bool is_short = i < kShortRequests;
    if (is_short)
        std::memset(box, 0, 3);
    else
        box[0] = 0;
    OVERLAPPED& ov = g_requests.overlapped[i];
    ov = OVERLAPPED{};
    ov.hEvent = g_requests.events[i];
    const BOOL ok = DeviceIoControl(device, is_short ? LUMO_EVENT : LUMO_LONG_EVENT, nullptr, 0,
                                    box, is_short ? 3 : kLongMailboxBytes, nullptr, &ov);
    // Immediate success signals the event object just as a later completion does, so both count as
    // in flight. After another error the request stays idle until issue_all() runs again.
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        g_requests.open_count[i] = shared_load(r.open_count);
        g_requests.in_flight[i] = true;
    }
}

void issue_all() {
    if (!device_is_open() || !in_opener_process()) return;
    for (int i = 0; i < kRequests; ++i) issue(i);
}

// A reply wait that awaits `code` takes `value`; false when none does.
bool give_to_reply_wait(BYTE code, BYTE value) {
    DriverRecord& r = record();
    DriverLock lock;
    if (code == 0 || shared_load(r.awaited_code) != code) return false;
    // The reply is written before the code is cleared with a release store, so whoever sees the
    // code at 0 also sees the reply.
    r.awaited_reply = value;
    shared_store(r.awaited_code, BYTE{0});
    return true;
}

// The long event's payload for the hidden application (and the capability
// word's voice flag).
void deliver_long_payload(BYTE code, BYTE length, const BYTE* payload) {
    DriverRecord& r = record();
    // A BYTE length is at most 255, which fits the 264 bytes of last_long_event.
    std::memcpy(r.last_long_event, payload, length);
    if (code == kCapabilitiesEvent && length > 4) {
        // Byte 7 carries the low byte of the extended word.
        const bool can = length > 7 && (payload[7] & CAPS_EXT_VOICE_AND_CALL_PROGRESS);
        const Flag was = std::atomic_ref<Flag>(r.voice_and_call_progress).exchange(can ? 1 : 0);
        if (can && !was) trace(" ****** Can do Voice-Out & Call-Progress !!! ******");
        if (!can && was) trace(" ****** Can NOT do Voice-Out & Call-Progress !!! ******");
    }
    const HWND hidden = shared_load(r.hidden_window);
    if (hidden && IsWindow(hidden)) {
        COPYDATASTRUCT data{};
        data.dwData = code;
        data.cbData = length;
        data.lpData = r.last_long_event;
        DWORD_PTR result = 0;
        // WM_COPYDATA must be sent, not posted, as its data is lent for the call only. The timeout
        // keeps a hung window from holding the event thread.
        SendMessageTimeout(hidden, WM_COPYDATA, hidden, reinterpret_cast<LPARAM>(&data), 0,
                           kMessageTimeoutMs, &result);
    }
}

void completed(int i) {
    // Cleared first, or issue() below would refuse to arm the request again.
    g_requests.in_flight[i] = false;
    DriverRecord& r = record();
    const bool this_open = g_requests.open_count[i] == shared_load(r.open_count);
    // With the device closed or closing, or held by another process, the request is not armed
    // again; that is left to issue_all().
    if (!device_is_open() || shared_load(r.closing) || !in_opener_process()) return;
    DWORD bytes = 0;
    if (!GetOverlappedResult(opener_handle(), &g_requests.overlapped[i], &bytes, FALSE)) {
        // A request of an earlier open makes room for this open's; one of
        // this open that fails stands until the next open.
        if (!this_open) issue(i);
        return;
    }
    const BYTE* box = mailbox(i);
    if (i < kShortRequests) {
        const BYTE parameter = box[1];
        // Code 0 means take_awaited_event was quicker. The event is then done with, but the
        // request must still be armed again below.
        if (const BYTE code = take_code(i)) hand_on_short_event(code, parameter);
    } else if (bytes > 0) {
        // The byte count includes the code: 9 bytes give a length of 8, and a full mailbox of 258
        // gives 257, cut to 255.
        const BYTE length = static_cast<BYTE>(std::min<DWORD>(bytes - 1, 255));
        if (const BYTE code = take_code(i)) hand_on_long_event(code, length, box + 1);
    }
    issue(i);
}

void stop_thread(DriverThread& t) {
    // Stops pair with starts: after two starts only the second stop ends the thread.
    if (t.starts == 0 || --t.starts > 0) return;
    PostThreadMessage(t.id, kStopThreadMessage, 0, 0);
    {
        std::unique_lock lock(t.m);
        // Testing the flag covers a thread that ended before the wait began. The wait gives up
        // after 500 ms, so a stuck thread cannot hold up the detach for good.
        t.cv.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return t.ended; });
    }
    CloseHandle(t.handle);
    t.handle = 0;
    t.id = 0;
}

// Makes the thread's message queue and says it is there.
void say_ready(LPVOID ready) {
    MSG m{};
    // The first look at the queue creates it; a message posted to the thread before that would be
    // lost.
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    SetEvent(static_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(ready)));
}

bool start_thread(DriverThread& t, LPTHREAD_START_ROUTINE body, int priority) {
    if (t.starts++ > 0) return true;
    t.ended = false;
    const HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    t.handle =
        CreateThread(nullptr, 0, body, reinterpret_cast<LPVOID>(std::uintptr_t{ready}), 0, &t.id);
    if (!t.handle) {
        // The count goes back to 0 so that a later start tries again.
        t.starts = 0;
        CloseHandle(ready);
        return false;
    }
    SetThreadPriority(t.handle, priority);
    WaitForSingleObject(ready, kStopWaitMs);
    CloseHandle(ready);
    return true;
}

// The requests still out when the thread ends are cancelled and awaited, so
// that nothing completes into the section after the process left it.
void cancel_requests() {
    const HANDLE device = opener_handle();
    // CancelIo reaches only requests issued by the calling thread, so this has to run on the event
    // thread, the one that calls issue().
    if (device != INVALID_HANDLE_VALUE) CancelIo(device);
    for (int i = 0; i < kRequests; ++i) {
        if (!g_requests.in_flight[i]) continue;
        // Up to 50 looks, 10 ms apart, for each request.
        for (int waited = 0; waited < static_cast<int>(kStopWaitMs); waited += 10) {
            if (HasOverlappedIoCompleted(&g_requests.overlapped[i])) break;
            Sleep(10);
        }
        g_requests.in_flight[i] = false;
    }
}

DWORD event_thread_main(LPVOID ready) {
    // Auto-reset, so the wait that reports a completion also consumes it.
    for (HANDLE& e : g_requests.events) e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    say_ready(ready);
    for (;;) {
        if (in_opener_process()) work_off_pending();
        wake_streams_with_chores();
        // With 10 requests, results 0 to 9 name the completed one and 10 means that messages are
        // waiting.
        const DWORD w = MsgWaitForMultipleObjects(kRequests, g_requests.events, FALSE, kEventWaitMs,
                                                  QS_ALLINPUT);
        if (w == WAIT_OBJECT_0 + kRequests) {
            MSG m{};
            // The queue is emptied in one go, because the wait above wakes only for input that
            // came after the last look at it.
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT || m.message == kStopThreadMessage) {
                    cancel_requests();
                    // The event objects go only after the cancelling, since a request still out
                    // would signal its own.
                    for (HANDLE& e : g_requests.events) CloseHandle(e), e = 0;
                    g_event_thread.say_ended();
                    return 0;
                }
                if (m.message == kArmRequestsMessage) {
                    issue_all();
                    continue;
                }
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        } else if (w < WAIT_OBJECT_0 + kRequests) {
            completed(static_cast<int>(w - WAIT_OBJECT_0));
        }
    }
}

DWORD notify_thread_main(LPVOID ready) {
    DriverRecord& r = record();
    {
        DriverLock lock;
        ++r.notify_threads;
    }
    broadcast_new_notices();  // where this process starts counting
    say_ready(ready);
    for (;;) {
        const DWORD w = MsgWaitForMultipleObjects(0, nullptr, FALSE, kNotifyWaitMs, QS_ALLINPUT);
        // Notices are looked at after 50 ms without a message; a message is handled first and the
        // wait starts anew.
        if (w == WAIT_TIMEOUT) {
            broadcast_new_notices();
            continue;
        }
        MSG m{};
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT || m.message == kStopThreadMessage) {
                {
                    DriverLock lock;
                    // The count is a shared WORD, and taking 1 from 0 would wrap it to 65535.
                    if (r.notify_threads > 0) --r.notify_threads;
                }
                g_notify_thread.say_ended();
                return 0;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}

}  // namespace

void start_event_thread() {
    start_thread(g_event_thread, event_thread_main, THREAD_PRIORITY_ABOVE_NORMAL);
}

void stop_event_thread() {
    stop_thread(g_event_thread);
}

void start_notify_thread() {
    start_thread(g_notify_thread, notify_thread_main, THREAD_PRIORITY_NORMAL);
}

void stop_notify_thread() {
    stop_thread(g_notify_thread);
}

void arm_event_requests() {
    // Each request clears its mailbox as it is issued: a request of an
    // earlier open that the event thread issued again may hold an event of
    // this open already.
    PostThreadMessage(g_event_thread.id, kArmRequestsMessage, 0, 0);
}

// Lets a caller that waits for one code look into finished requests itself instead of waiting for
// the event thread. The request stays marked in flight: its event object is still signalled, so
// completed() later finds code 0 and arms it again.
bool take_awaited_event(BYTE code, BYTE* reply) {
    if (!in_opener_process()) return false;
    for (int i = 0; i < kRequests; ++i) {
        const OVERLAPPED& ov = g_requests.overlapped[i];
        if (!g_requests.in_flight[i] || !HasOverlappedIoCompleted(&ov)) continue;
        // Internal holds the NTSTATUS. It is cut to 32 bits before it is made signed, so that a
        // failure such as 0xC0000120 turns negative and does not pass NT_SUCCESS.
        if (!NT_SUCCESS(static_cast<NTSTATUS>(static_cast<std::uint32_t>(ov.Internal)))) continue;
        const BYTE* box = mailbox(i);
        // Parameter and byte count are copied before the code is taken; afterwards completed() may
        // arm the request again, which clears a short mailbox and resets the OVERLAPPED.
        const BYTE parameter = box[1];
        const DWORD bytes = static_cast<DWORD>(ov.InternalHigh);
        if (!take_code_if(i, code)) continue;
        if (i < kShortRequests) {
            *reply = parameter;
        } else {
            // For a long event the caller's reply is the payload length; the payload itself is
            // left in last_long_event.
            const BYTE length = static_cast<BYTE>(std::min<DWORD>(bytes ? bytes - 1 : 0, 255));
            deliver_long_payload(code, length, box + 1);
            *reply = length;
        }
        return true;
    }
    return false;
}

void hand_on_short_event(BYTE code, BYTE parameter) {
    if (code == 0) return;
    trace(" Event=;E%x,%x", code, parameter);
    // Done before the reply is given, so a waiter released by event 0x7F finds the restoring call
    // finished. An event that a waiter takes is not told to the hidden application.
    if (code == kAsyncOpenEvent) restore_after_async_open();
    if (give_to_reply_wait(code, parameter)) return;
    tell_hidden(code, parameter, false);
}

// Takes the path of a short event without a mailbox or a trace line. Code 0 is not dropped here:
// no reply wait accepts it, so it goes on to tell_hidden.
void hand_on_pseudo_event(BYTE code, BYTE data) {
    if (code == kAsyncOpenEvent) restore_after_async_open();
    if (give_to_reply_wait(code, data)) return;
    tell_hidden(code, data, false);
}

void hand_on_long_event(BYTE code, BYTE length, const BYTE* payload) {
    if (code == 0) return;
    trace(" Long Event=;E%x,%x", code, length);
    // The payload is stored before the reply wait is answered, so the waiter can read it on
    // waking. The hidden window gets its copy even then; only the tell_hidden notice is left out.
    deliver_long_payload(code, length, payload);
    if (give_to_reply_wait(code, length)) return;
    tell_hidden(code, length, false);
}

}  // namespace mv::wave
