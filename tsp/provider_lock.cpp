/*
 * Builds a recursive lock from a plain mutex, an owner ID and a level count. The mutex is held
 * just for the bookkeeping; a thread that finds the lock taken waits on the condition variable
 * until the count is 0.
 */
#include "tsp/provider_lock.h"

#include "common/busy_wait.h"

namespace mv::tsp {

void ProviderLock::lock() {
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    if (levels_ && owner_ == me) {
        ++levels_;
        return;
    }
    free_.wait(guard, [this] { return levels_ == 0; });
    owner_ = me;
    levels_ = 1;
}

void ProviderLock::unlock() {
    std::lock_guard guard(mutex_);
    // A call from a thread that is not the owner changes nothing.
    if (!levels_ || owner_ != std::this_thread::get_id()) return;
    if (--levels_ == 0) {
        owner_ = {};
        free_.notify_one();
    }
}

bool ProviderLock::held() const {
    std::lock_guard guard(mutex_);
    return levels_ && owner_ == std::this_thread::get_id();
}

unsigned ProviderLock::release_all() {
    std::lock_guard guard(mutex_);
    // A thread without the lock gets 0, which makes the later reacquire do nothing.
    if (!levels_ || owner_ != std::this_thread::get_id()) return 0;
    const unsigned levels = levels_;
    levels_ = 0;
    owner_ = {};
    free_.notify_one();
    return levels;
}

void ProviderLock::reacquire(unsigned levels) {
    if (!levels) return;
    std::unique_lock guard(mutex_);
    free_.wait(guard, [this] { return levels_ == 0; });
    owner_ = std::this_thread::get_id();
    levels_ = levels;
}

ProviderLock& TheProviderLock() {
    static ProviderLock lock;
    return lock;
}

void ProviderSleep(DWORD milliseconds) {
    // Its destructor runs after the wait, so the caller has its levels back on return.
    const ProviderUnlocked unlocked;
    win32::busy_wait(milliseconds);
}

}  // namespace mv::tsp
