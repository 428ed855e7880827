// Objects a thread can wait on (events, mutexes, semaphores, threads,
// processes, change notifications ...).
//
// The wait functions of the kernel-object facility take one process-shared
// wait lock, ask each object whether it is signalled, acquire the one(s) the
// wait is satisfied by, and otherwise sleep on the session wake word
// (session_wake.h). An object whose state changes calls wake_all(); an
// object whose state can change without anyone telling (a process that died
// holding a mutex, a child process that ended) is checked again at least
// every few tens of milliseconds by every wait that sleeps.
#pragma once

#include "platform/core/handle_table.h"

namespace mv::platform {

class WaitableObject : public KernelObject {
  public:
    // True when a wait by thread `tid` of this process would be satisfied now.
    // Called with the wait lock held; must not block.
    virtual bool is_signalled(DWORD tid) = 0;
    // Takes the signal for thread `tid` (resets an auto-reset event, takes a
    // mutex, lowers a semaphore). Called with the wait lock held, right after
    // is_signalled returned true. Returns WAIT_OBJECT_0, or WAIT_ABANDONED
    // when a mutex was taken from a holder that died.
    virtual DWORD acquire(DWORD tid) = 0;
};

// A handle to a process of the session (or to the calling process).
class ProcessObject : public WaitableObject {
  public:
    virtual DWORD process_id() const = 0;
};

}  // namespace mv::platform
