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

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"

namespace mv::platform {
namespace {

// The session's clock offset, one word in a page under the session root so
// that every process of the session reads the same clock.
struct TickPage {
    std::atomic<std::uint32_t> offset_ms;
};

std::mutex g_tick_mutex;
// Never freed: threads that still run while the process exits and destroys
// its statics read the clock.
std::string* g_tick_root = new std::string;
TickPage* g_tick_page = nullptr;

TickPage* tick_page() {
    std::lock_guard lock(g_tick_mutex);
    const std::string& root = session_root();
    if (g_tick_page && *g_tick_root == root) return g_tick_page;
    void* p = map_session_page("kobj/tick", 4096);
    g_tick_page = static_cast<TickPage*>(p);
    *g_tick_root = root;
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
