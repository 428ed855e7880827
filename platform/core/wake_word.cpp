#include "platform/core/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace mv::platform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

int futex_flags(WakeWord w) {
    return w.shared ? 0 : FUTEX_PRIVATE_FLAG;
}

long futex(WakeWord w, int op, std::uint32_t value, const timespec* timeout, std::uint32_t bitset) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w.word), op | futex_flags(w), value,
                   timeout, nullptr, bitset);
}

// One word: an absolute monotonic deadline needs FUTEX_WAIT_BITSET.
void sleep_on_one(const WakeWatch& w, const timespec* deadline) {
    futex(w.word, FUTEX_WAIT_BITSET, w.seen, deadline, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

WakeWord shared_wake_word(std::uint32_t* field) {
    return {reinterpret_cast<std::atomic<std::uint32_t>*>(field), true};
}

void wake_word(WakeWord w) {
    if (!w) return;
    w.word->fetch_add(1, std::memory_order_acq_rel);
    futex(w, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

void wake_sleepers(WakeWord w) {
    if (w) futex(w, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

void sleep_on_words(const WakeWatch* watches, std::size_t count, const timespec* deadline) {
    // The kernel compares each word with its seen value (and returns at once
    // when one moved); nothing here touches the words, so a word whose memory
    // has gone meanwhile only makes the sleep end.
    if (count == 0) {
        // Nothing to watch: a plain sleep until the deadline.
        if (deadline)
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, nullptr) == EINTR) {
            }
        else
            pause();
        return;
    }
    if (count == 1) return sleep_on_one(watches[0], deadline);
    futex_waitv waiters[kMaxWakeWatches] = {};
    if (count > kMaxWakeWatches) count = kMaxWakeWatches;
    for (std::size_t i = 0; i < count; ++i) {
        waiters[i].val = watches[i].seen;
        waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(watches[i].word.word);
        waiters[i].flags = FUTEX_32 | (watches[i].word.shared ? 0u : unsigned{FUTEX_PRIVATE_FLAG});
    }
    syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(count), 0u, deadline, CLOCK_MONOTONIC);
}

timespec monotonic_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec monotonic_after(const timespec& from, std::uint32_t ms) {
    timespec t = from;
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool monotonic_reached(const timespec& t) {
    const timespec now = monotonic_now();
    return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

}  // namespace mv::platform
