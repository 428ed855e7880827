/*
 * Keeps a heap-allocated pthread mutex behind cs->impl from initialization to deletion; the calls
 * in between reach it through impl_of and do nothing when it is null.
 */
#include <pthread.h>

#include "platform/kobj/kernel_objects.h"

// A critical section is a recursive mutex of this process. Leaving one the
// calling thread does not hold does nothing.
namespace {

pthread_mutex_t* impl_of(LPCRITICAL_SECTION cs) {
    return cs ? static_cast<pthread_mutex_t*>(cs->impl) : nullptr;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs) return;
    auto* m = new pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the owning thread enter again, with one leave per enter, and makes an unlock by another
    // thread return an error instead of being undefined.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->impl = m;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_t* m = impl_of(cs);
    if (!m) return;
    pthread_mutex_destroy(m);
    delete m;
    // A second delete then finds null and returns early.
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (pthread_mutex_t* m = impl_of(cs)) pthread_mutex_lock(m);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_t* m = impl_of(cs);
    return m && pthread_mutex_trylock(m) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (pthread_mutex_t* m = impl_of(cs)) pthread_mutex_unlock(m);
}
