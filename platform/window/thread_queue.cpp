/*
 * Holds one thread's input (sent messages, posted messages, a quit flag and timers) under one
 * mutex, together with the waits by which that thread takes it. Whoever adds input does so under
 * the lock, raises wakes_ and calls notify() once the lock is free; a waiter compares wakes_ with
 * the value it saw earlier, so input that arrives between its check and its sleep is not missed.
 * Sent messages are run by serve_one() and their results leave through answer_sent(). A thread
 * waiting for a reply goes on serving them unless it asked to block.
 */
#include "platform/window/thread_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/core/last_error.h"
#include "platform/core/wake_word.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/tick_clock.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_state.h"

namespace mv::platform::win {
namespace {

thread_local int t_in_send = 0;

// The sent messages the thread is serving, innermost last (ReplyMessage
// answers the innermost).
struct Serving {
    // Points into the frame of the serve_one() call that pushed it. The unpacked pointer is null
    // when the message carried no marshalled data.
    SentMessage* sent;
    const Unpacked* unpacked;
};
thread_local std::vector<Serving> t_serving;

constexpr UINT kMinTimerMs = 10;
constexpr UINT kMaxTimerMs = 0x7FFFFFFF;

}  // namespace

int in_send_depth() {
    return t_in_send;
}

DWORD message_time() {
    return GetTickCount();
}

void complete_reply(const std::shared_ptr<Reply>& reply, LRESULT result, DWORD error,
                    std::vector<std::uint8_t> answer) {
    if (!reply) return;
    // A copy of its own, so the queue outlives the notify below even if the waiter returns and
    // drops the reply first.
    std::shared_ptr<ThreadQueue> waiter = reply->waiter;
    {
        std::lock_guard lock(waiter->mutex);
        // The first answer wins; a later one changes nothing.
        if (reply->done) return;
        reply->done = true;
        reply->result = result;
        reply->error = error;
        // An abandoned reply has no reader left, so its bytes are dropped.
        if (!reply->abandoned) reply->answer = std::move(answer);
    }
    // Told after the lock is let go, so the waiter does not wake to find it
    // still taken.
    waiter->cv.notify_all();
}

// Takes the one route the message has back to its sender and clears it, so a second call for the
// same message does nothing. That is what lets serve_one() answer after reply_early() has.
void answer_sent(SentMessage& sent, LRESULT result, DWORD error, std::vector<std::uint8_t> answer) {
    if (sent.reply) {
        complete_reply(sent.reply, result, error, std::move(answer));
        sent.reply.reset();
    } else if (sent.remote) {
        auto remote = std::move(sent.remote);
        // A moved-from callable need not test as empty, and the next call tests it.
        sent.remote = nullptr;
        remote(result, error, std::move(answer));
    } else if (sent.undelivered && error == ERROR_INVALID_WINDOW_HANDLE) {
        auto undelivered = std::move(sent.undelivered);
        sent.undelivered = nullptr;
        undelivered();
    }
}

// Both bounds 0 mean no limit; otherwise both ends are included, so 0x100 to 0x108 admits 0x100
// and 0x108 but not 0x109.
bool Filter::admits_number(UINT message) const {
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
}

bool Filter::admits(HWND msg_hwnd, UINT message) const {
    if (hwnd == kThreadOnly) {
        if (msg_hwnd != 0) return false;
    } else if (hwnd != 0 && msg_hwnd != hwnd) {
        return false;
    }
    return admits_number(message);
}

ThreadQueue::~ThreadQueue() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Reaches a thread in whichever way it sleeps: on the condition variable, on input_word_ or in a
// reader that was handed wake_fd_. The last two are touched only while a waiter is counted.
void ThreadQueue::notify() {
    cv.notify_all();
    if (msg_waiters_.load(std::memory_order_acquire) > 0) wake_word(input_word_.ref());
    if (fd_waiters_.load(std::memory_order_acquire) > 0) {
        const std::uint64_t one = 1;
        // The eventfd does not block: a write that would overflow its counter fails, but the fd is
        // already readable then, so the reader still wakes.
        [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    }
}

void ThreadQueue::wake() {
    {
        std::lock_guard lock(mutex);
        ++wakes_;
    }
    notify();
}

bool ThreadQueue::post(const PostedMessage& m, DWORD* error) {
    {
        std::lock_guard lock(mutex);
        if (closed_) {
            *error = m.hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID;
            return false;
        }
        if (posted_.size() >= kMaxPostedMessages) {
            *error = ERROR_NOT_ENOUGH_QUOTA;
            return false;
        }
        posted_.push_back(m);
        ++wakes_;
    }
    notify();
    return true;
}

bool ThreadQueue::push_sent(std::shared_ptr<SentMessage> m) {
    {
        std::lock_guard lock(mutex);
        // Tested under the lock that close() takes, so a message is either refused here or among
        // those that close() answers.
        if (closed_) return false;
        sent_.push_back(std::move(m));
        ++wakes_;
    }
    notify();
    return true;
}

bool ThreadQueue::push_unanswered(std::shared_ptr<SentMessage> m) {
    {
        std::lock_guard lock(mutex);
        // The limit is held against the whole sent queue, including messages that push_sent() put
        // there.
        if (closed_ || sent_.size() >= kMaxUnansweredSent) return false;
        sent_.push_back(std::move(m));
        ++wakes_;
    }
    notify();
    return true;
}

void ThreadQueue::post_quit(int code) {
    {
        std::lock_guard lock(mutex);
        // Quit is a flag and not a queued message: a second call only replaces the code, and
        // retrieve() reports it after the posted messages its filter admits.
        quit_ = true;
        quit_code_ = code;
        ++wakes_;
    }
    notify();
}

UINT_PTR ThreadQueue::set_timer(HWND hwnd, UINT_PTR id, UINT period_ms, TIMERPROC proc) {
    // A period of 0 becomes 10 ms.
    period_ms = std::clamp(period_ms, kMinTimerMs, kMaxTimerMs);
    std::unique_lock lock(mutex);
    if (closed_) return 0;
    auto due = Clock::now() + std::chrono::milliseconds(period_ms);
    // An existing timer with the same window and id is re-armed in place. With both 0 nothing
    // matches, so such a call makes a new timer each time.
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd != 0 || id != 0);
    });
    if (it != timers_.end()) {
        it->period_ms = period_ms;
        it->proc = proc;
        it->due = due;
    } else {
        if (hwnd == 0) {
            // A new thread timer gets an id of its own.
            do {
                // Skips 0 and the ids of live thread timers, so after the counter wraps no id is
                // handed out twice at once.
                id = next_thread_timer_++;
                if (next_thread_timer_ == 0) next_thread_timer_ = 1;
            } while (id == 0 || std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
                         return t.hwnd == 0 && t.id == id;
                     }));
        }
        timers_.push_back(Timer{hwnd, id, period_ms, proc, due});
    }
    // Makes a waiter work out its sleep again, as this timer may be due before the one it sleeps
    // for.
    ++wakes_;
    lock.unlock();
    notify();
    // 0 tells the caller of failure, so a window timer whose id is 0 returns 1.
    return id != 0 ? id : 1;
}

bool ThreadQueue::kill_timer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

void ThreadQueue::kill_window_timers(HWND hwnd) {
    std::lock_guard lock(mutex);
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

bool ThreadQueue::timer_registered(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    std::lock_guard lock(mutex);
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
        return t.hwnd == hwnd && t.id == id && t.proc == proc;
    });
}

std::shared_ptr<SentMessage> ThreadQueue::pop_sent() {
    std::lock_guard lock(mutex);
    if (sent_.empty()) return nullptr;
    auto m = std::move(sent_.front());
    sent_.pop_front();
    return m;
}

int ThreadQueue::serve_sent() {
    int served = 0;
    // The lock is held only for each pop, so a window procedure may post, send or serve messages
    // itself. What arrives meanwhile is served by the same loop.
    while (auto m = pop_sent()) {
        serve_one(*m);
        ++served;
    }
    return served;
}

// The caller holds the mutex. Takes the oldest message the filter admits and leaves those it
// passed over in their order.
bool ThreadQueue::take_posted(MSG* out, const Filter& filter, bool remove) {
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (!filter.admits(it->hwnd, it->message)) continue;
        *out = MSG{it->hwnd, it->message, it->wparam, it->lparam, it->time, POINT{0, 0}};
        if (remove) posted_.erase(it);
        return true;
    }
    return false;
}

bool ThreadQueue::take_timer(MSG* out, const Filter& filter, bool remove, Clock::time_point now) {
    Timer* best = nullptr;
    for (Timer& t : timers_) {
        if (t.due > now || !filter.admits(t.hwnd, WM_TIMER)) continue;
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    *out = MSG{best->hwnd,     WM_TIMER,   best->id, reinterpret_cast<LPARAM>(best->proc),
               message_time(), POINT{0, 0}};
    // Counted from now, not from the missed due time, so a late timer gives one message and not a
    // burst: a 100 ms timer due at 1000 and taken at 1350 is next due at 1450.
    if (remove) best->due = now + std::chrono::milliseconds(best->period_ms);
    return true;
}

Clock::time_point ThreadQueue::next_timer_due(const Filter& filter) {
    Clock::time_point next = Clock::time_point::max();
    for (const Timer& t : timers_)
        if (filter.admits(t.hwnd, WM_TIMER) && t.due < next) next = t.due;
    return next;
}

bool ThreadQueue::retrieve(MSG* out, const Filter& filter, bool remove, bool wait,
                           const Clock::time_point* deadline, bool return_on_wake) {
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(mutex);
            // Noted before serving, so that anything queued while the procedures run ends the wait
            // below at once.
            seen = wakes_;
        }
        int served = serve_sent();
        std::unique_lock lock(mutex);
        // A message was sent after serve_sent() finished; it goes ahead of posted ones, so start
        // over.
        if (!sent_.empty()) continue;
        if (take_posted(out, filter, remove)) return true;
        // A filter for one window does not see WM_QUIT, and a number range must include it.
        if (quit_ && (filter.hwnd == 0 || filter.hwnd == kThreadOnly) &&
            filter.admits_number(WM_QUIT)) {
            *out = MSG{0, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, message_time(), {0, 0}};
            if (remove) quit_ = false;
            return true;
        }
        Clock::time_point now = Clock::now();
        if (take_timer(out, filter, remove, now)) return true;
        if (!wait) return false;
        // Lets the caller check its own condition again after messages were served or a wake came.
        if (return_on_wake && (served > 0 || wakes_ != seen)) return false;
        if (deadline && now >= *deadline) return false;
        // Sleeps until the nearest admitted timer or the deadline; when that time comes the loop
        // runs again and either takes the timer or gives up.
        Clock::time_point until = next_timer_due(filter);
        if (deadline && *deadline < until) until = *deadline;
        auto changed = [&] { return wakes_ != seen || !sent_.empty(); };
        if (until == Clock::time_point::max())
            cv.wait(lock, changed);
        else
            cv.wait_until(lock, until, changed);
    }
}

bool ThreadQueue::wait_reply(const std::shared_ptr<Reply>& reply, const Clock::time_point* deadline,
                             bool block, const ReplyReader& read) {
    std::unique_lock lock(mutex);
    if (read && wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (;;) {
        // Checked before the deadline, so an answer that is already there counts even when time
        // has run out. The flag is guarded by this queue's mutex, so the reply's waiter must be
        // this queue.
        if (reply->done) return true;
        // Two threads that send to each other would both wait for ever if neither served the
        // other's message here. With block set, sent messages stay queued.
        if (!block && !sent_.empty()) {
            auto m = std::move(sent_.front());
            sent_.pop_front();
            lock.unlock();
            serve_one(*m);
            lock.lock();
            continue;
        }
        if (deadline && Clock::now() >= *deadline) {
            // Set under the lock, so a late complete_reply() sees it and drops the bytes.
            reply->abandoned = true;
            return false;
        }
        const std::uint64_t seen = wakes_;
        if (read && wake_fd_ >= 0) {
            // Counted before the lock goes: what arrives from now on also
            // writes the wake fd.
            ++fd_waiters_;
            lock.unlock();
            const bool did = read(deadline, wake_fd_);
            --fd_waiters_;
            std::uint64_t drained;
            // One read empties the counter and the next fails, which ends the loop. A count left
            // behind would make the next wait on the fd return at once.
            while (::read(wake_fd_, &drained, sizeof drained) > 0) {
            }
            lock.lock();
            // If the reader returned false and nothing was queued, sleep on the condition variable
            // below rather than spin.
            if (did || wakes_ != seen) continue;
        }
        auto changed = [&] { return reply->done || wakes_ != seen || (!block && !sent_.empty()); };
        if (deadline)
            cv.wait_until(lock, *deadline, changed);
        else
            cv.wait(lock, changed);
    }
}

// Takes nothing from the queue. A pending quit counts as a posted message. The due time is written
// only when nothing is ready and a timer exists: 1.5 s on the clock becomes {1, 500000000}.
bool ThreadQueue::has_input(DWORD mask, std::optional<timespec>* due) {
    std::lock_guard lock(mutex);
    if ((mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!posted_.empty() || quit_)) return true;
    if ((mask & QS_SENDMESSAGE) && !sent_.empty()) return true;
    if (mask & QS_TIMER) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (const Timer& t : timers_) {
            if (t.due <= now) return true;
            next = std::min(next, t.due);
        }
        if (due && next != Clock::time_point::max()) {
            // The steady clock is the monotonic clock.
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch())
                    .count();
            *due =
                timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        }
    }
    return false;
}

void ThreadQueue::wait_input(const Clock::time_point* deadline) {
    std::unique_lock lock(mutex);
    std::uint64_t seen = wakes_;
    for (;;) {
        // Covers input that was there on entry as well as wakes since then; the caller is not told
        // which it was.
        if (!posted_.empty() || !sent_.empty() || quit_ || wakes_ != seen) return;
        Clock::time_point now = Clock::now();
        Clock::time_point until = Clock::time_point::max();
        for (const Timer& t : timers_) {
            if (t.due <= now) return;
            until = std::min(until, t.due);
        }
        if (deadline) {
            if (now >= *deadline) return;
            until = std::min(until, *deadline);
        }
        if (until == Clock::time_point::max())
            cv.wait(lock);
        else
            cv.wait_until(lock, until);
    }
}

// Unlike retrieve(), serves no sent messages and reports neither quit nor timers.
bool ThreadQueue::pull_posted(MSG* out, const Filter& filter, bool remove) {
    std::lock_guard lock(mutex);
    return take_posted(out, filter, remove);
}

void ThreadQueue::close() {
    std::deque<std::shared_ptr<SentMessage>> left;
    {
        std::lock_guard lock(mutex);
        closed_ = true;
        left.swap(sent_);
        posted_.clear();
        timers_.clear();
        ++wakes_;
    }
    notify();
    // Answered with the lock released, because an answer may lock the sender's queue or run a
    // callback.
    for (auto& m : left) answer_sent(*m, 0, ERROR_INVALID_WINDOW_HANDLE);
}

void serve_one(SentMessage& sent) {
    std::shared_ptr<Window> w = own_window(sent.hwnd);
    // The window may have gone between the queuing of the message and now.
    if (!w) {
        answer_sent(sent, 0, ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    ++t_in_send;
    LRESULT result;
    std::vector<std::uint8_t> answer;
    if (sent.packed.kind == Marshal::None) {
        t_serving.push_back(Serving{&sent, nullptr});
        result = call_window(w, sent.message, sent.wparam, sent.lparam);
    } else {
        Unpacked u(sent.message, sent.wparam, sent.lparam, sent.packed);
        t_serving.push_back(Serving{&sent, &u});
        result = call_window(w, sent.message, u.wparam(), u.lparam());
        answer = u.answer(result);
    }
    t_serving.pop_back();
    --t_in_send;
    // Nothing is sent when ReplyMessage has answered already.
    answer_sent(sent, result, 0, std::move(answer));
}

bool reply_early(LRESULT result, bool automation_only) {
    if (t_serving.empty()) return false;
    Serving& top = t_serving.back();
    if (automation_only && top.sent->message != kAutomationMessage) return false;
    // Both are empty when the sender expects no result or has been answered already, so a second
    // early reply returns false.
    if (!top.sent->reply && !top.sent->remote) return false;
    // The answer is gathered at this moment; what the procedure changes afterwards does not reach
    // the sender.
    answer_sent(*top.sent, result, 0,
                top.unpacked ? top.unpacked->answer(result) : std::vector<std::uint8_t>{});
    return true;
}

}  // namespace mv::platform::win
