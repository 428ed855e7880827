/*
 * Implements semaphores as a count kept between 0 and a maximum. The handle functions check their
 * arguments and find or make the object; the object's methods change the count under the wait
 * lock. A release moves the wake word once the lock is let go, so that waiters look at the count
 * again.
 */
#include <cstdint>

#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/make_object.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {

// Does not check the count: the caller must have seen is_signalled() true under the same hold of
// the lock, or the count would drop below 0.
DWORD SemaphoreObject::acquire(DWORD) {
    --storage_.state().count;
    return WAIT_OBJECT_0;
}

DWORD SemaphoreObject::release(LONG amount, LONG* previous) {
    SemaphoreState& s = storage_.state();
    // Added in 64 bits, as a count of 2147483647 plus 1 would overflow a LONG. With count 8 and
    // maximum 10, releasing 2 gives 10, while releasing 3 fails and leaves both the count and
    // *previous alone.
    if (static_cast<std::int64_t>(s.count) + amount > s.maximum) return ERROR_TOO_MANY_POSTS;
    if (previous) *previous = s.count;
    s.count += amount;
    return ERROR_SUCCESS;
}

namespace {
SemaphoreState& semaphore_field(NamedRecord& rec) {
    return rec.object.semaphore;
}
}  // namespace

}  // namespace mv::platform

using namespace mv::platform;

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCSTR name) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return make_object_handle<SemaphoreObject>(name, ObjectKind::semaphore, true,
                                               SemaphoreState{initial, maximum}, semaphore_field);
}

HANDLE OpenSemaphore(DWORD, BOOL, LPCSTR name) {
    return make_object_handle<SemaphoreObject>(name, ObjectKind::semaphore, false, SemaphoreState{},
                                               semaphore_field);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release, LONG* previous) {
    auto object = handle_lookup_as<SemaphoreObject>(semaphore);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (release <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error;
    {
        WaitLockGuard lock;
        error = object->release(release, previous);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    wake_word(object->wake_word());
    return TRUE;
}
