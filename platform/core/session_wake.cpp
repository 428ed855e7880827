#include "platform/core/session_wake.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/core/session_root.h"

namespace mv::platform {
namespace {

std::atomic<std::uint32_t>* g_word = nullptr;
std::string g_word_root;
std::mutex g_word_mutex;

std::atomic<std::uint32_t>* word() {
    std::lock_guard lock(g_word_mutex);
    const std::string& root = session_root();
    if (g_word && g_word_root == root) return g_word;
    std::string path = session_path("kobj/wake");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, 4096) != 0) {
        std::fprintf(stderr, "mervanto: cannot map the session wake word %s\n", path.c_str());
        std::abort();
    }
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) std::abort();
    // A map from an earlier root stays mapped: a thread may still sleep on it.
    g_word = static_cast<std::atomic<std::uint32_t>*>(p);
    g_word_root = root;
    return g_word;
}

}  // namespace

std::uint32_t wake_generation() { return word()->load(std::memory_order_acquire); }

void wake_all() {
    auto* w = word();
    w->fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w), FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

void wait_for_wake(std::uint32_t seen, std::uint32_t timeout_ms) {
    auto* w = word();
    if (w->load(std::memory_order_acquire) != seen) return;
    struct timespec ts{};
    ts.tv_sec = timeout_ms / 1000;
    ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

}  // namespace mv::platform
