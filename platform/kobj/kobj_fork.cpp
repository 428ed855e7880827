/*
 * Takes the wait-lock cache lock before fork and frees it in parent and child; call_once prevents
 * double registration.
 */
#include "platform/kobj/kobj_fork.h"

#include <pthread.h>

#include <mutex>

namespace mv::platform {

void install_fork_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_atfork(wait_lock_cache_lock, wait_lock_cache_unlock, wait_lock_cache_unlock);
    });
}

}  // namespace mv::platform
