// Objects a thread can wait on (events, mutexes, semaphores, threads,
// processes, device files).
//
// The wait functions of the kernel-object facility read the wake word of
// each object they wait on (wake_word.h), take one process-shared wait lock,
// ask each object whether it is signalled, acquire the one(s) the wait is
// satisfied by, and otherwise sleep on those words. An object whose state
// changes moves its own word, so only its waiters wake. A state that a
// process's end changes without anyone telling (a mutex whose holder died)
// is named by foreign_holder(): the wait then also watches that process and
// wakes when it ends.
#pragma once

#include <cstdint>

#include "platform/core/handle_table.h"
#include "platform/core/wake_word.h"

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
    // The word that moves whenever the object may have become signalled.
    virtual WakeWord wake_word() = 0;
    // Another process whose end would signal the object (the holder of a
    // mutex), with its start time; 0 for none. Called with the wait lock held.
    virtual DWORD foreign_holder(std::uint64_t* start_time) { return 0; }
};

// A handle to a process of the session (or to the calling process).
class ProcessObject : public WaitableObject {
  public:
    virtual DWORD process_id() const = 0;
};

}  // namespace mv::platform
