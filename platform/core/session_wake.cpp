#include "platform/core/session_wake.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"

namespace mv::platform {
namespace {

std::atomic<std::uint32_t>* g_word = nullptr;
// Never freed: a detached thread may still wake others while the process exits.
std::string* g_word_root_storage = new std::string;
std::string& g_word_root = *g_word_root_storage;
std::mutex g_word_mutex;

// A thread that forks while another is inside word() would leave the child
// with the word's lock (and the root's, taken inside it) held by a thread the
// child does not have, and the child's first wait would hang. Both are held
// across the fork, in the order word() takes them.
void before_fork() {
    g_word_mutex.lock();
    session_root_lock_for_fork();
}
void after_fork() {
    session_root_unlock_after_fork();
    g_word_mutex.unlock();
}
[[maybe_unused]] const int g_fork_hooks = pthread_atfork(before_fork, after_fork, after_fork);

// Maps the wake word of `root`. Only a waiter creates it: a waker finding no
// word has nobody to wake, for a waiter maps the word before it checks its
// objects. So a thread that wakes late (a reaper seeing a child end while a
// test removes its root, or while the process exits) creates nothing.
std::atomic<std::uint32_t>* map_word(const std::string& root, bool create) {
    if (create)
        return static_cast<std::atomic<std::uint32_t>*>(map_session_page("kobj/wake", 4096));
    int fd = open_session_file(root + "/kobj/wake", O_RDWR);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size < 4096)) {
        close(fd);  // still being made by its waiter, who checks after
        fd = -1;
    }
    if (fd < 0) return nullptr;
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    return static_cast<std::atomic<std::uint32_t>*>(p);
}

// The wake word of the session, mapped once per root. `create` is for
// waiters; a waker gets null when the session has no word yet.
std::atomic<std::uint32_t>* word(bool create) {
    std::lock_guard lock(g_word_mutex);
    const std::string root = create ? session_root() : session_root_name();
    if (g_word && g_word_root == root) return g_word;
    std::atomic<std::uint32_t>* w = map_word(root, create);
    if (!w) return nullptr;
    // A map from an earlier root stays mapped: a thread may still sleep on it.
    g_word = w;
    g_word_root = root;
    return g_word;
}

}  // namespace

std::uint32_t wake_generation() {
    return word(true)->load(std::memory_order_acquire);
}

void wake_all() {
    auto* w = word(false);
    if (!w) return;
    w->fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0);
}

void wait_for_wake(std::uint32_t seen, std::uint32_t timeout_ms) {
    auto* w = word(true);
    if (w->load(std::memory_order_acquire) != seen) return;
    struct timespec ts {};
    ts.tv_sec = timeout_ms / 1000;
    ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

}  // namespace mv::platform
