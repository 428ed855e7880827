// The session's wait lock: one lock shared by every process of the session,
// under which the state of every waitable object is read and changed.
//
// It is a robust, process-shared, recursive mutex in a page mapped from the
// session root. A process killed while it holds the lock does not jam the
// session: the next locker takes it over (the state it guarded is left as
// the dead process wrote it; each record is changed by plain stores that
// leave it usable).
//
// Rule for every facility that adds a WaitableObject kind: change the state
// that is_signalled()/acquire() read either atomically or under this lock,
// then move the object's wake word (platform/core/wake_word.h).
// Never block, sleep or take a lock of your own that may be held by a thread
// calling into the wait functions while holding the wait lock.
#pragma once

namespace mv::platform {

class WaitLockGuard {
  public:
    WaitLockGuard();
    ~WaitLockGuard();
    WaitLockGuard(const WaitLockGuard&) = delete;
    WaitLockGuard& operator=(const WaitLockGuard&) = delete;

  private:
    void* mutex_;
};

}  // namespace mv::platform
