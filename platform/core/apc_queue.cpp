/*
 * Hands functions from one thread to another: the sender pushes onto the target's queue and moves
 * its alert word, and the target later drains the queue itself. A registry under its own mutex
 * maps thread ids to shared records, while a thread-local slot holds the thread's own. A thread
 * must first have made a call that reaches current() before others can queue to it, and its slot
 * withdraws the record at thread exit.
 */
#include "platform/core/apc_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/wake_word.h"

namespace mv::platform {
namespace {

struct ThreadApcs {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    // Moved on by a queued APC and by a request to end the thread.
    LocalWakeWord alert;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadApcs>> threads;
};

// Allocated once and never deleted, so a thread ending during process shutdown can still lock it
// from ~ThreadSlot.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

struct ThreadSlot {
    std::shared_ptr<ThreadApcs> apcs;
    DWORD tid = 0;
    ~ThreadSlot() {
        if (!apcs) return;
        std::lock_guard lock(registry().mutex);
        registry().threads.erase(tid);
    }
};

thread_local ThreadSlot t_slot;

ThreadApcs& current() {
    if (!t_slot.apcs) {
        t_slot.apcs = std::make_shared<ThreadApcs>();
        t_slot.tid = GetCurrentThreadId();
        std::lock_guard lock(registry().mutex);
        registry().threads[t_slot.tid] = t_slot.apcs;
    }
    return *t_slot.apcs;
}

std::shared_ptr<ThreadApcs> find_thread(DWORD thread_id) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().threads.find(thread_id);
    return it == registry().threads.end() ? nullptr : it->second;
}

}  // namespace

void register_apc_thread() {
    current();
}

bool queue_apc(DWORD thread_id, std::function<void()> fn) {
    // This shared copy keeps the record alive if the thread exits after the lookup.
    std::shared_ptr<ThreadApcs> target = find_thread(thread_id);
    if (!target) return false;
    {
        std::lock_guard lock(target->mutex);
        target->queue.push_back(std::move(fn));
    }
    // Comes after the push, so a thread woken by the word finds the entry.
    wake_word(target->alert.ref());
    return true;
}

WakeWord current_thread_alert_word() {
    return current().alert.ref();
}

void alert_thread(DWORD thread_id) {
    if (std::shared_ptr<ThreadApcs> target = find_thread(thread_id)) wake_word(target->alert.ref());
}

int run_pending_apcs() {
    ThreadApcs& mine = current();
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mine.mutex);
            if (mine.queue.empty()) return ran;
            fn = std::move(mine.queue.front());
            mine.queue.pop_front();
        }
        // Runs with the mutex released, so `fn` may queue to this same thread without deadlock;
        // the loop then runs and counts that entry too.
        fn();
        ++ran;
    }
}

bool apcs_pending() {
    ThreadApcs& mine = current();
    std::lock_guard lock(mine.mutex);
    return !mine.queue.empty();
}

}  // namespace mv::platform

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
