// The one wait loop behind WaitForSingleObject(Ex), WaitForMultipleObjects(Ex)
// and SleepEx, open to other facilities that wait on objects and on a
// condition of their own at once (a message queue that has input).
//
// How a wait works: the waiter reads the session wake word, takes the wait
// lock, asks each object is_signalled() and acquires the one(s) that satisfy
// it; otherwise it releases the lock, checks `extra_ready` and its APCs (if
// alertable), and sleeps on the wake word for at most 20 ms, then checks
// again. Every change that may end a wait calls wake_all(); states that
// change without anyone telling (a process that died) are seen within one
// slice. Time-outs run on the monotonic clock, with unsigned elapsed time.
#pragma once

#include <functional>

#include "platform/core/win_types.h"

namespace mv::platform {

// The longest a waiter sleeps before it checks its objects again, in ms.
inline constexpr DWORD kWaitSliceMs = 20;

// Waits on `count` handles (0 to MAXIMUM_WAIT_OBJECTS; 0 only with
// `extra_ready` or `alertable`). Results: WAIT_OBJECT_0 + i / WAIT_ABANDONED_0 + i (the
// lowest satisfied index for wait-any, the lowest abandoned index for
// wait-all); WAIT_OBJECT_0 + count when `extra_ready` returned true;
// WAIT_IO_COMPLETION after running APCs; WAIT_TIMEOUT; WAIT_FAILED with the
// last error (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER). `extra_ready`
// is called outside the wait lock; whatever makes it true calls wake_all().
DWORD wait_for_objects(DWORD count, const HANDLE* handles, bool wait_all, DWORD timeout_ms,
                       bool alertable, const std::function<bool()>& extra_ready = {});

}  // namespace mv::platform
