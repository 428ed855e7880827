// A lock that lies in memory shared between processes (a shared section) and
// excludes the threads of every process that maps it. It is recursive. When
// its holder ends while holding it (its thread, or its whole process, killed
// or not), the next taker gets it and is told, so that it can mend what the
// holder may have left half done.
#pragma once

#include <cstdint>

namespace mv::platform {

class SharedLock {
  public:
    // Once, by the process that sets the memory up, before any other use.
    void initialise();
    // True when the last holder ended while it held the lock.
    bool lock();
    void unlock();

  private:
    alignas(16) unsigned char storage_[64];
};
static_assert(sizeof(SharedLock) == 64);

}  // namespace mv::platform
