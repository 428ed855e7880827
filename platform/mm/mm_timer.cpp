#include "platform/mm/mm_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct TimerEvent {
    Clock::time_point due;
    std::uint64_t order;  // events due at once run in the order they were set
    LPTIMECALLBACK callback;
    DWORD_PTR user;
};

// Set once the timer thread has gone at the process's end: a library whose
// own end comes later (and kills its timer then) finds nothing to do.
std::atomic<bool> g_gone{false};

// The process's timer thread and the events it waits for.
class TimerThread {
  public:
    ~TimerThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            events_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        g_gone = true;
    }

    UINT set(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user) {
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        UINT id = 0;
        do {
            id = ++last_id_;
        } while (id == 0 || events_.count(id));
        events_[id] = {Clock::now() + std::chrono::milliseconds(delay), ++order_, callback, user};
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
        return id;
    }

    bool kill(UINT id) {
        std::lock_guard lock(mutex_);
        return events_.erase(id) != 0;
    }

  private:
    // The event due first; end() when there is none.
    std::map<UINT, TimerEvent>::iterator next_locked() {
        auto best = events_.end();
        for (auto it = events_.begin(); it != events_.end(); ++it)
            if (best == events_.end() || it->second.due < best->second.due ||
                (it->second.due == best->second.due && it->second.order < best->second.order))
                best = it;
        return best;
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            const auto next = next_locked();
            if (next == events_.end()) {
                wake_.wait(lock);
                continue;
            }
            // A copy: the event may be killed while this waits.
            const Clock::time_point due = next->second.due;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            const UINT id = next->first;
            const TimerEvent event = next->second;
            events_.erase(next);
            lock.unlock();
            event.callback(id, 0, event.user, 0, 0);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<UINT, TimerEvent> events_;
    std::thread thread_;
    UINT last_id_ = 0;
    std::uint64_t order_ = 0;
    bool stopping_ = false;
};

TimerThread& timer_thread() {
    static TimerThread thread;
    return thread;
}

}  // namespace

MMRESULT timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                      UINT fuEvent) {
    if (uDelay == 0 || !lpTimeProc || fuEvent != (TIME_ONESHOT | TIME_CALLBACK_FUNCTION) || g_gone)
        return 0;
    return timer_thread().set(uDelay, lpTimeProc, dwUser);
}

MMRESULT timeKillEvent(UINT uTimerID) {
    if (g_gone) return MMSYSERR_INVALPARAM;
    return timer_thread().kill(uTimerID) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}
