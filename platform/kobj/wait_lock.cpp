#include "platform/kobj/wait_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/kobj/kobj_fork.h"
#include "platform/kobj/tick_clock.h"

namespace mv::platform {
namespace {

constexpr std::uint32_t kLockMagic = 0x4B4C434Bu;  // "KCLK"
constexpr size_t kPageBytes = 4096;

struct LockPage {
    std::atomic<std::uint32_t> magic;
    std::uint32_t reserved;
    pthread_mutex_t mutex;
};
static_assert(sizeof(LockPage) <= kPageBytes);

std::mutex g_cache_mutex;
// Never freed: threads that still run while the process exits and destroys
// its statics take the lock as they end.
std::string* g_cache_root = new std::string;
LockPage* g_cache_page = nullptr;

// Sets up a lock page found blank; runs under the page file's lock, so the
// first process to map it sets the mutex up once.
void prepare_lock_page(void* p) {
    auto* page = static_cast<LockPage*>(p);
    if (page->magic.load(std::memory_order_acquire) == kLockMagic) return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&page->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    page->magic.store(kLockMagic, std::memory_order_release);
}

LockPage* lock_page() {
    std::lock_guard lock(g_cache_mutex);
    const std::string& root = session_root();
    if (g_cache_page && *g_cache_root == root) return g_cache_page;
    // A page of an earlier root stays mapped: the kernel's robust list of a
    // thread may still point into it.
    g_cache_page =
        static_cast<LockPage*>(map_session_page("kobj/lock", kPageBytes, prepare_lock_page));
    *g_cache_root = root;
    // The session's other page is had with it, so that a process that has
    // started to use the session's objects goes on working once the disk is
    // full.
    (void)tick_offset();
    return g_cache_page;
}

}  // namespace

void wait_lock_cache_lock() {
    g_cache_mutex.lock();
}
void wait_lock_cache_unlock() {
    g_cache_mutex.unlock();
}

WaitLockGuard::WaitLockGuard() {
    install_fork_handlers();
    auto* m = &lock_page()->mutex;
    mutex_ = m;
    int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        // The holder died inside its update; take the lock over.
        pthread_mutex_consistent(m);
        rc = 0;
    }
    if (rc != 0) {
        std::fprintf(stderr, "mervanto: the session wait lock failed (%d)\n", rc);
        std::abort();
    }
}

WaitLockGuard::~WaitLockGuard() {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex_));
}

}  // namespace mv::platform
