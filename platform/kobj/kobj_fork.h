// Keeps the facility usable in a child made by fork(): the process-local lock
// that guards the cached wait-lock page is taken around the fork, so the
// child never inherits it locked by a thread it does not have. Handles a
// child inherits stay usable in it, but do not keep a name alive: a child
// opens the names it relies on itself.
#pragma once

namespace mv::platform {

// Installs the fork handlers once per process.
void install_fork_handlers();

// The lock of the wait-lock page cache (wait_lock.cpp).
void wait_lock_cache_lock();
void wait_lock_cache_unlock();

}  // namespace mv::platform
