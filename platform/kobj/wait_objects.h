// The one wait loop behind WaitForSingleObject(Ex), WaitForMultipleObjects(Ex)
// and SleepEx, open to other facilities that wait on objects and on a
// condition of their own at once (a message queue that has input).
//
// How a wait works: the waiter reads the wake words of its objects, of its
// own thread (APCs, termination) and of the caller's extra condition, takes
// the wait lock, asks each object is_signalled() and acquires the one(s)
// that satisfy it; otherwise it releases the lock, checks the extra
// condition and its APCs (if alertable), and sleeps until one of those words
// moves, the condition's own due time comes or the time-out ends, in one
// sleep, then checks again. A mutex held by another
// process is watched for that process's end (process_end_watch.h) while the
// wait sleeps. Time-outs are absolute on the monotonic clock.
#pragma once

#include <functional>
#include <optional>

#include "platform/core/wake_word.h"
#include "platform/core/win_types.h"

namespace mv::platform {

// A condition of the caller's own that also ends a wait (a message queue
// that has input). `ready` is called outside the wait lock; when it answers
// false it may set `due` to the monotonic time at which it will hold without
// its word moving (a timer falling due). Whatever makes it hold moves `word`.
struct ExtraCondition {
    std::function<bool(std::optional<timespec>& due)> ready;
    WakeWord word;
};

// Waits on `count` handles (0 to MAXIMUM_WAIT_OBJECTS; 0 only with `extra`
// or `alertable`). Results: WAIT_OBJECT_0 + i / WAIT_ABANDONED_0 + i (the
// lowest satisfied index for wait-any, the lowest abandoned index for
// wait-all); WAIT_OBJECT_0 + count when the extra condition held;
// WAIT_IO_COMPLETION after running APCs; WAIT_TIMEOUT; WAIT_FAILED with the
// last error (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER).
DWORD wait_for_objects(DWORD count, const HANDLE* handles, bool wait_all, DWORD timeout_ms,
                       bool alertable, const ExtraCondition* extra = nullptr);

}  // namespace mv::platform
