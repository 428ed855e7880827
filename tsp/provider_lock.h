// The provider's lock. One recursive lock guards the line object, the phone
// object and the state of the device command layer for every thread that
// touches them: TAPI's threads in the entry points, the event dispatcher in
// the device event handler and the delayed-action thread in its actions and
// its tick. A thread that holds it may take it again.
//
// Waits and sleeps never hold it: ProviderSleep and ProviderUnlocked let go
// of every level the thread holds and take them back afterwards, so that a
// device event or a request of another thread is served meanwhile. A caller
// that sleeps therefore reads the line object again after the sleep.
//
// Requests to the hidden window are sent with the lock held: the hidden
// application never waits for this process while it serves one. The link's
// stop (StopHiddenLink) waits for the dispatcher, which may wait for this
// lock, so it is never called with the lock held.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/win_types.h"

namespace mv::tsp {

class ProviderLock {
  public:
    void lock();
    void unlock();
    // Whether the calling thread holds the lock.
    bool held() const;
    // Lets go of every level the calling thread holds; answers how many.
    unsigned release_all();
    // Takes the lock again with that many levels (0: nothing).
    void reacquire(unsigned levels);

  private:
    mutable std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    unsigned levels_ = 0;
};

ProviderLock& TheProviderLock();

// Holds the provider lock for its scope.
class ProviderGuard {
  public:
    ProviderGuard() { TheProviderLock().lock(); }
    ~ProviderGuard() { TheProviderLock().unlock(); }
    ProviderGuard(const ProviderGuard&) = delete;
    ProviderGuard& operator=(const ProviderGuard&) = delete;
};

// Lets go of the lock for its scope (a wait), when the thread holds it.
class ProviderUnlocked {
  public:
    ProviderUnlocked() : levels_(TheProviderLock().release_all()) {}
    ~ProviderUnlocked() { TheProviderLock().reacquire(levels_); }
    ProviderUnlocked(const ProviderUnlocked&) = delete;
    ProviderUnlocked& operator=(const ProviderUnlocked&) = delete;

  private:
    unsigned levels_;
};

// The provider's short delays (the shared busy-wait delay), without the lock.
void ProviderSleep(DWORD milliseconds);

}  // namespace mv::tsp
