// Sending, posting and retrieving messages, timers and the modal loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/wait_objects.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_state.h"
#include "platform/window/window_table.h"

using namespace mv::platform;
using namespace mv::platform::win;

namespace {

// How long a post to a thread of another process waits to hear whether that
// thread has a queue.
constexpr auto kPostThreadTimeout = std::chrono::seconds(5);

// A message for another thread of the process, with its data copied; null
// (last error set) when the data cannot be copied.
std::shared_ptr<SentMessage> sent_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto m = std::make_shared<SentMessage>();
    m->hwnd = hwnd;
    m->message = msg;
    m->wparam = wparam;
    m->lparam = lparam;
    // The lparam of such a message points into the sender's memory. The receiver works from the
    // packed copy, so the pointer is cleared and not handed on.
    if (marshal_of(msg) != Marshal::None) {
        if (!pack(msg, wparam, lparam, &m->packed)) return nullptr;
        m->lparam = 0;
    }
    return m;
}

// Sends and waits. False with the last error set when the message was not
// delivered or not answered in time.
bool send_and_wait(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool block,
                   const Clock::time_point* deadline, LRESULT* result) {
    *result = 0;
    // Broadcasting is not supported by this path: HWND_BROADCAST fails just like a null handle.
    if (hwnd == 0 || hwnd == HWND_BROADCAST) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // There are three routes. A window of the calling thread is called directly, one of another
    // thread of this process gets the message through its queue, and one of another process gets
    // it through the message port.
    if (auto w = own_window(hwnd)) {
        // The direct call ignores block and deadline, so a timeout does not limit a window
        // procedure that runs on the calling thread.
        if (w->tid == GetCurrentThreadId()) {
            *result = call_window(w, msg, wparam, lparam);
            return true;
        }
        auto me = current_queue();
        auto m = sent_message(hwnd, msg, wparam, lparam);
        if (!m) return false;
        auto reply = std::make_shared<Reply>();
        // The reply must be complete before push_sent, since the other thread may answer as soon
        // as the message is in its queue.
        reply->waiter = me;
        m->reply = reply;
        if (!w->queue->push_sent(m)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // A null deadline waits without a time limit. Unless block is set, this thread goes on
        // serving messages sent to it while it waits, which keeps two threads that send to each
        // other from deadlocking.
        if (!me->wait_reply(reply, deadline, block)) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (reply->error) {
            SetLastError(reply->error);
            return false;
        }
        // The answer's data goes into the caller's buffers here, on the caller's own thread and
        // after the wait succeeded. A send that timed out has already returned, so a late answer
        // does not write into buffers the caller may have released.
        unpack_answer(msg, wparam, lparam, reply->result, reply->answer);
        *result = reply->result;
        return true;
    }

    wintable::WindowInfo info;
    // A table entry under this process's own pid is refused too: own_window did not find that
    // window above, so there is nothing to send to.
    if (!wintable::get(hwnd, &info) || info.pid == static_cast<DWORD>(getpid())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Packed packed;
    if (!pack(msg, wparam, lparam, &packed)) return false;
    wire::SendBody body{};
    body.hwnd = hwnd;
    body.message = msg;
    body.wparam = wparam;
    // A pointer means nothing in another process. When data was packed it travels as packed.in,
    // and lparam is sent as 0.
    body.lparam = packed.kind == Marshal::None ? lparam : 0;
    body.marshal = static_cast<std::uint32_t>(packed.kind);
    body.out_cap = packed.out_cap;
    body.copy_data = packed.copy_data;
    body.sender_pid = static_cast<std::uint32_t>(getpid());
    body.sender_tid = GetCurrentThreadId();
    auto me = current_queue();
    auto reply = std::make_shared<Reply>();
    reply->waiter = me;
    MessagePort& port = state().port;
    std::uint64_t id = port.send(info.pid, body, packed.in, reply);
    if (!me->wait_reply(reply, deadline, block, port.reader_of(id))) {
        // The port must stop tracking the request once the sender gives up, so that an answer
        // arriving later is dropped and not matched to a waiting send.
        port.forget(id);
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    if (reply->error) {
        SetLastError(reply->error);
        return false;
    }
    unpack_answer(msg, wparam, lparam, reply->result, reply->answer);
    *result = reply->result;
    return true;
}

// The process a thread id of the system belongs to, or 0 when there is none
// (the "Tgid" of /proc/<tid>/status).
pid_t process_of_thread(DWORD tid) {
    if (tid == 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/status", tid);
    // The "e" in the mode opens the file close-on-exec, so a program started meanwhile does not
    // inherit the descriptor. A thread that does not exist has no such file and gives 0.
    FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    char line[256];
    pid_t pid = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Tgid:", 5) == 0) {
            // The prefix is five characters long and strtol skips the blank after it, so
            // "Tgid:\t4120" gives 4120.
            pid = static_cast<pid_t>(std::strtol(line + 5, nullptr, 10));
            break;
        }
    }
    std::fclose(f);
    return pid;
}

Filter filter_of(HWND hwnd, UINT min, UINT max) {
    Filter f;
    f.hwnd = hwnd;
    f.min = min;
    f.max = max;
    return f;
}

}  // namespace

// Queues a message for another thread of this process and returns without an answer. Windows of
// the calling thread and of other processes are refused with false. If it returns false before the
// push, undelivered is discarded without being called.
bool mv::platform::win::send_without_waiting(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                             std::function<void()> undelivered) {
    auto w = own_window(hwnd);
    if (!w || w->tid == GetCurrentThreadId()) return false;
    auto m = sent_message(hwnd, msg, wparam, lparam);
    if (!m) return false;
    m->undelivered = std::move(undelivered);
    return w->queue->push_unanswered(std::move(m));
}

// A failed send returns 0, which a window may also answer. The last error tells the two apart, but
// success does not clear it, so a caller who needs to know must reset it first.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    send_and_wait(hwnd, msg, wparam, lparam, false, nullptr, &result);
    return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                           UINT timeout_ms, DWORD_PTR* result) {
    // The deadline is fixed before the message is packed, so the time spent on packing and
    // queueing counts against the timeout.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    LRESULT r = 0;
    bool ok = send_and_wait(hwnd, msg, wparam, lparam, (flags & SMTO_BLOCK) != 0, &deadline, &r);
    if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
    return ok ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // A post returns before the receiver has run, so data behind a pointer could be gone by then
    // and no one would wait for an answer. Messages that need marshalling can therefore be sent
    // but not posted.
    if (marshal_of(msg) != Marshal::None) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (hwnd == 0) return PostThreadMessage(GetCurrentThreadId(), msg, wparam, lparam);
    if (auto w = own_window(hwnd)) {
        DWORD error = 0;
        if (!w->queue->post(PostedMessage{hwnd, msg, wparam, lparam, message_time()}, &error)) {
            SetLastError(error);
            return FALSE;
        }
        return TRUE;
    }
    wintable::WindowInfo info;
    if (!wintable::get(hwnd, &info) || info.pid == static_cast<DWORD>(getpid())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return state().port.post(info.pid, hwnd, msg, wparam, lparam) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (marshal_of(msg) != Marshal::None) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // Makes sure the calling thread has a queue, so that it can post to itself before it has
    // retrieved its first message.
    if (thread_id == GetCurrentThreadId()) current_queue();
    if (auto q = queue_of_thread(thread_id)) {
        DWORD error = 0;
        if (!q->post(PostedMessage{0, msg, wparam, lparam, message_time()}, &error)) {
            SetLastError(error);
            return FALSE;
        }
        return TRUE;
    }
    pid_t pid = process_of_thread(thread_id);
    // A thread of this process that gets here has no queue, because queue_of_thread did not find
    // one. It is reported like a thread that does not exist.
    if (pid == 0 || pid == getpid()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    // The answer only says whether that thread has a queue; the waiter is a
    // private one, so no message of this thread is served meanwhile.
    auto reply = std::make_shared<Reply>();
    reply->waiter = std::make_shared<ThreadQueue>(0, 0);
    MessagePort& port = state().port;
    std::uint64_t id =
        port.post_thread(static_cast<DWORD>(pid), thread_id, msg, wparam, lparam, reply);
    Clock::time_point deadline = Clock::now() + kPostThreadTimeout;
    if (!reply->waiter->wait_reply(reply, &deadline, true, port.reader_of(id))) {
        port.forget(id);
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    if (!reply->result) {
        // A zero result means the post was refused. The reply's own error is preferred, and
        // without one the thread id is blamed.
        SetLastError(reply->error ? reply->error : ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

// Errors return -1, which counts as true in a plain loop condition. Callers should loop while the
// result is greater than 0, or a bad handle keeps the loop spinning.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // A thread may retrieve messages for its own windows here, not for those of another thread.
    // The marker kThreadOnly is no real window, so it skips the check and goes on to the filter.
    if (hwnd && hwnd != kThreadOnly) {
        auto w = own_window(hwnd);
        if (!w || w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    current_queue()->retrieve(msg, filter_of(hwnd, filter_min, filter_max), true, true);
    // The quit message is still written to msg, so the caller can read the exit code from wParam
    // after the loop ends.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Filter filter = filter_of(hwnd, filter_min, filter_max);
    bool take = (remove & PM_REMOVE) != 0;
    if (hwnd && hwnd != kThreadOnly) {
        auto w = own_window(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The cross-thread pull: posted messages of a window of another
        // thread of this process, taken out of that thread's queue.
        if (w->tid != GetCurrentThreadId()) return w->queue->pull_posted(msg, filter, take);
    }
    // The final false makes this return at once when nothing matches, where GetMessage passes true
    // and waits.
    return current_queue()->retrieve(msg, filter, take, false) ? TRUE : FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask) {
    auto q = current_queue();
    // While the thread waits here, what arrives in its queue also moves the
    // queue's input word, which the wait watches with its objects.
    ThreadQueue::MsgWaitScope scope(*q);
    // The wait asks the predicate whether the queue holds input of the kinds in wake_mask, and
    // uses the word to notice a change. Both refer to q, which this function holds until the wait
    // is over.
    const ExtraCondition input{
        [&](std::optional<timespec>& due) { return q->has_input(wake_mask, &due); },
        q->input_word()};
    return wait_for_objects(count, handles, wait_all != FALSE, timeout_ms, false, &input);
}

BOOL WaitMessage() {
    auto q = current_queue();
    // Messages already sent by other threads are handled before the thread goes to sleep, so that
    // their senders are not kept waiting.
    q->serve_sent();
    q->wait_input(nullptr);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // The lParam of this message is the address of an AutomationCall, as call_automation sends it.
    // One that comes out of the queue was posted and is dropped before a window procedure could
    // follow its lParam.
    if (msg->message == kAutomationMessage) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        std::shared_ptr<ThreadQueue> q;
        if (msg->hwnd) {
            // The timer is looked up in the queue of the window's own thread, where SetTimer put
            // it. If the window is gone, q stays null and the procedure is not called.
            if (auto w = own_window(msg->hwnd)) q = w->queue;
        } else {
            q = current_queue();
        }
        // Only a procedure registered for this timer is called: a posted
        // WM_TIMER with any other lParam must not be able to jump anywhere.
        if (q && q->timer_registered(msg->hwnd, msg->wParam, proc)) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, message_time());
            return 0;
        }
    }
    // Messages for the thread itself have no window procedure to go to. A WM_TIMER whose procedure
    // was not accepted above also continues here and is handed to its window like an ordinary
    // message.
    if (!msg->hwnd) return 0;
    auto w = own_window(msg->hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return call_window(w, msg->message, msg->wParam, msg->lParam);
}

// Translates nothing and says so by returning FALSE. It lets the usual loop of retrieve, translate
// and dispatch be written as on Windows.
BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

// The quit goes to the calling thread's queue, so it ends that thread's message loop and not the
// loop of another thread.
void PostQuitMessage(int exit_code) {
    current_queue()->post_quit(exit_code);
}

BOOL InSendMessage() {
    return in_send_depth() > 0 ? TRUE : FALSE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = own_window(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer belongs to the thread that owns the window, even when another thread of the
        // process sets it. Without a window it belongs to the calling thread.
        q = w->queue;
    } else {
        q = current_queue();
    }
    return q->set_timer(hwnd, id, elapse_ms, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = own_window(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q = w->queue;
    } else {
        // A timer without a window is looked up in the calling thread's queue, so it has to be
        // killed by the thread that set it.
        q = current_queue();
    }
    if (!q->kill_timer(hwnd, id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace mv::platform::win {

// Runs a nested message loop until done() is true, and returns false if a quit message ended it
// first. Messages for all windows of the thread are served, not just those of the modal one. A
// message for which filter returns true counts as handled and is not dispatched.
bool pump_until(const std::function<bool()>& done, const std::function<bool(const MSG&)>& filter) {
    auto q = current_queue();
    // A modal loop entered by an automation action lets the automation
    // client go on, so that it can drive what was opened.
    reply_early(kAutomationModalResult, true);
    while (!done()) {
        MSG m{};
        // This can return without a message. The loop then asks done() again, which is how a
        // change made outside a dispatched message gets noticed.
        if (!q->retrieve(&m, Filter{}, true, true, nullptr, true)) continue;
        if (m.message == WM_QUIT) {
            // The quit was meant for the whole thread. Posting it again with the same exit code
            // lets the loops further out end as well.
            q->post_quit(static_cast<int>(m.wParam));
            return false;
        }
        if (filter && filter(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

HMENU window_menu(HWND hwnd) {
    auto w = own_window(hwnd);
    if (!w) return 0;
    std::lock_guard lock(w->mutex);
    return w->menu;
}

bool set_window_menu(HWND hwnd, HMENU menu) {
    auto w = own_window(hwnd);
    if (!w) return false;
    std::lock_guard lock(w->mutex);
    // On Windows a child window uses its menu slot for the control id, so it cannot have a menu.
    // The style is checked under the same lock that guards the assignment.
    if (w->style & WS_CHILD) return false;
    w->menu = menu;
    return true;
}

void wake_window_thread(HWND hwnd) {
    if (auto w = own_window(hwnd)) w->queue->wake();
}

bool call_automation(HWND hwnd, const std::string& request, std::string* reply, UINT timeout_ms,
                     LRESULT* result) {
    AutomationCall call{reinterpret_cast<const std::uint8_t*>(request.data()), request.size(),
                        reply};
    DWORD_PTR r = 0;
    BOOL ok = SendMessageTimeout(hwnd, kAutomationMessage, 0, reinterpret_cast<LPARAM>(&call),
                                 SMTO_NORMAL, timeout_ms, &r);
    // On failure r is 0, the same as a possible answer, so the return value must be checked before
    // the result is used.
    if (result) *result = static_cast<LRESULT>(r);
    return ok != FALSE;
}

}  // namespace mv::platform::win
