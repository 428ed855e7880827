// The shared lock: a process-shared, robust, recursive mutex.
#include "platform/memory/shared_lock.h"

#include <pthread.h>

#include <cerrno>
#include <new>

namespace mv::platform {
namespace {

// The mutex is built inside SharedLock's storage_, 64 bytes aligned to 16. A platform whose
// pthread_mutex_t is larger or more strictly aligned stops the build here instead of writing past
// those bytes.
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16);

void init_mutex(void* storage) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(storage), &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

void SharedLock::initialise() {
    init_mutex(new (storage_) pthread_mutex_t);
}

bool SharedLock::lock() {
    auto* m = reinterpret_cast<pthread_mutex_t*>(storage_);
    int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        // The mutex of an ended holder comes back locked but marked inconsistent. Unlocking it
        // without this call would make it unusable for good: later takers would get
        // ENOTRECOVERABLE.
        pthread_mutex_consistent(m);
        return true;
    }
    return false;
}

void SharedLock::unlock() {
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_));
}

}  // namespace mv::platform
