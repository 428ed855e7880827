#include "platform/kobj/tick_clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/core/session_root.h"

namespace mv::platform {
namespace {

// The session's clock offset, one word in a page under the session root so
// that every process of the session reads the same clock.
struct TickPage {
    std::atomic<std::uint32_t> offset_ms;
};

std::mutex g_tick_mutex;
std::string g_tick_root;
TickPage* g_tick_page = nullptr;

TickPage* tick_page() {
    std::lock_guard lock(g_tick_mutex);
    const std::string& root = session_root();
    if (g_tick_page && g_tick_root == root) return g_tick_page;
    std::string path = session_path("kobj/tick");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, 4096) != 0) {
        std::fprintf(stderr, "mervanto: cannot map the session clock %s\n", path.c_str());
        std::abort();
    }
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) std::abort();
    g_tick_page = static_cast<TickPage*>(p);
    g_tick_root = root;
    return g_tick_page;
}

// Milliseconds since boot on the monotonic clock, cut to 32 bits by the
// caller: the clock wraps after 49.7 days, as on Windows.
std::uint64_t monotonic_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

DWORD session_ticks() {
    return static_cast<DWORD>(monotonic_ms() +
                              tick_page()->offset_ms.load(std::memory_order_relaxed));
}

}  // namespace

void set_tick_offset(DWORD offset_ms) {
    tick_page()->offset_ms.store(offset_ms, std::memory_order_relaxed);
}

DWORD tick_offset() {
    return tick_page()->offset_ms.load(std::memory_order_relaxed);
}

}  // namespace mv::platform

DWORD GetTickCount() {
    return mv::platform::session_ticks();
}
DWORD timeGetTime() {
    return mv::platform::session_ticks();
}
