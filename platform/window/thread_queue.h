// The message queue of one thread: its posted messages, the messages sent to
// its windows by other threads and processes, its timers and its quit flag.
//
// Other threads (and the process's port threads, for other processes) put
// messages in; only the owning thread takes them out, except for the
// cross-thread pull of posted messages (PeekMessage with a window of another
// thread of the process). Everything is guarded by the queue's mutex, and
// every change that may end a wait notifies its condition variable; a thread
// waits only on its own queue, so the answer to a message it sent is also
// delivered through its queue (Reply::waiter).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/wake_word.h"
#include "platform/window/message_marshal.h"
#include "platform/window/window.h"

namespace mv::platform::win {

class ThreadQueue;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxPostedMessages = 10000;
// The most sent messages a queue holds before a send that does not wait for
// its answer waits after all (so a flood slows its sender, not the memory).
inline constexpr std::size_t kMaxUnansweredSent = 1000;

// The answer to one sent message, which its sender waits for.
struct Reply {
    std::shared_ptr<ThreadQueue> waiter;  // notified when the answer arrives
    // Guarded by waiter->mutex.
    bool done = false;
    bool abandoned = false;  // the sender gave up waiting
    LRESULT result = 0;
    DWORD error = 0;
    std::vector<std::uint8_t> answer;
};

// Completes a reply once (later completions are ignored) and wakes its waiter.
void complete_reply(const std::shared_ptr<Reply>& reply, LRESULT result, DWORD error,
                    std::vector<std::uint8_t> answer);

struct PostedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD time;
};

// A message sent by another thread or process, waiting to be served by the
// owner of its window.
struct SentMessage {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    Packed packed;  // the copied data when packed.kind != None
    // How the answer goes back: a reply in this process, or a function that
    // writes it to the sending process; neither for a send that does not
    // wait, which may be told instead that the window had gone.
    std::shared_ptr<Reply> reply;
    std::function<void(LRESULT, DWORD, std::vector<std::uint8_t>)> remote;
    std::function<void()> undelivered;
};

void answer_sent(SentMessage& sent, LRESULT result, DWORD error,
                 std::vector<std::uint8_t> answer = {});

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT period_ms;
    TIMERPROC proc;
    Clock::time_point due;
};

// Which messages a retrieval takes.
struct Filter {
    HWND hwnd = 0;  // 0 any, (HWND)-1 thread messages only, else one window
    UINT min = 0;
    UINT max = 0;
    bool admits(HWND msg_hwnd, UINT message) const;
    bool admits_number(UINT message) const;
};

inline constexpr HWND kThreadOnly = 0xFFFFFFFFu;

class ThreadQueue {
  public:
    ThreadQueue(DWORD tid, std::uint64_t epoch) : tid_(tid), epoch_(epoch) {}
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    DWORD tid() const { return tid_; }
    std::uint64_t epoch() const { return epoch_; }

    // From any thread. False when the queue has closed (the thread ended) or
    // is full (posts).
    bool post(const PostedMessage& m, DWORD* error);
    bool push_sent(std::shared_ptr<SentMessage> m);
    // The same for a message nobody waits for; also false when the queue
    // holds kMaxUnansweredSent sent messages.
    bool push_unanswered(std::shared_ptr<SentMessage> m);
    void post_quit(int code);
    void wake();

    // Timers, from any thread of the process.
    UINT_PTR set_timer(HWND hwnd, UINT_PTR id, UINT period_ms, TIMERPROC proc);
    bool kill_timer(HWND hwnd, UINT_PTR id);
    void kill_window_timers(HWND hwnd);
    bool timer_registered(HWND hwnd, UINT_PTR id, TIMERPROC proc);

    // Owner thread only. Serves every waiting sent message; returns how many.
    int serve_sent();
    // Retrieves a message. `wait`: block until one comes (or `deadline`).
    // `return_on_wake`: also come back, with false, once a sent message was
    // served or wake() was called, so that a modal loop can look at its end
    // condition. Returns false when nothing came.
    bool retrieve(MSG* out, const Filter& filter, bool remove, bool wait,
                  const Clock::time_point* deadline = nullptr, bool return_on_wake = false);
    // Reads an answer from another process for a waiting thread (the
    // message port's): it sleeps until its connection has something or
    // `wake_fd` (the queue's own wake-up) is readable or the deadline, reads
    // what came, and answers true; false when another thread reads that
    // connection now.
    using ReplyReader = std::function<bool(const Clock::time_point* deadline, int wake_fd)>;
    // Waits for `reply`, serving sent messages meanwhile unless `block`.
    // With `read`, the waiting thread reads its answer itself when it can.
    // False when the deadline passed first (the reply is then abandoned).
    bool wait_reply(const std::shared_ptr<Reply>& reply, const Clock::time_point* deadline,
                    bool block, const ReplyReader& read = {});
    // Blocks until something arrives (posted, sent, quit, a due timer or a
    // wake()) or the deadline.
    void wait_input(const Clock::time_point* deadline);
    // True when input of the kinds in `mask` (QS_ bits) is waiting; else,
    // with `due`, the monotonic time the next timer falls due (when timers
    // are asked for and one is set).
    bool has_input(DWORD mask, std::optional<timespec>* due = nullptr);
    // Held while the owner waits in MsgWaitForMultipleObjects: input that
    // arrives then also moves the queue's input word, which that wait
    // watches beside its objects.
    class MsgWaitScope {
      public:
        explicit MsgWaitScope(ThreadQueue& q) : q_(q) { ++q_.msg_waiters_; }
        ~MsgWaitScope() { --q_.msg_waiters_; }
        MsgWaitScope(const MsgWaitScope&) = delete;
        MsgWaitScope& operator=(const MsgWaitScope&) = delete;

      private:
        ThreadQueue& q_;
    };

    WakeWord input_word() { return input_word_.ref(); }

    // From another thread of the process: takes a posted message of `hwnd`
    // (the cross-thread pull).
    bool pull_posted(MSG* out, const Filter& filter, bool remove);

    // The thread has ended: fails what was sent to it, refuses anything new.
    void close();

    std::mutex mutex;
    std::condition_variable cv;
    // The window with the keyboard focus (owner thread only).
    HWND focus = 0;

  private:
    std::shared_ptr<SentMessage> pop_sent();
    bool take_posted(MSG* out, const Filter& filter, bool remove);
    bool take_timer(MSG* out, const Filter& filter, bool remove, Clock::time_point now);
    Clock::time_point next_timer_due(const Filter& filter);

    const DWORD tid_;
    const std::uint64_t epoch_;
    // Guarded by mutex.
    std::deque<PostedMessage> posted_;
    std::deque<std::shared_ptr<SentMessage>> sent_;
    std::vector<Timer> timers_;
    bool quit_ = false;
    int quit_code_ = 0;
    bool closed_ = false;
    std::uint64_t wakes_ = 0;
    UINT_PTR next_thread_timer_ = 1;
    std::atomic<int> msg_waiters_{0};
    LocalWakeWord input_word_;
    // An eventfd made when the owner first sleeps on a descriptor (reading
    // its answer), written while it does.
    int wake_fd_ = -1;
    std::atomic<int> fd_waiters_{0};
    // Wakes the owner after a change made under the mutex (and counted in
    // wakes_), also when it waits in MsgWaitForMultipleObjects (by the input
    // word) or on a descriptor (by the wake fd); called with the mutex let go.
    void notify();
};

// The time stamp of messages: the session's tick count (GetTickCount).
DWORD message_time();

// How many sent messages the calling thread is serving (InSendMessage).
int in_send_depth();

// Serves one sent message on the calling (owner) thread.
void serve_one(SentMessage& sent);

// Answers the sent message the thread is serving now (the innermost one),
// so its sender goes on; the handler's own result is then not sent.
// `automation_only`: only when that message is the automation message.
// False when there is nothing to answer.
bool reply_early(LRESULT result, bool automation_only);

}  // namespace mv::platform::win
