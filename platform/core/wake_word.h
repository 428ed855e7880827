// Wake words: the 32-bit counters that waiting threads sleep on, one for
// each thing that can end a wait (each kernel object, a thread's APC queue
// and termination, a message queue), so that a change wakes only the threads
// that wait for that thing.
//
// The rule: a waiter reads the words of everything it waits for, then looks
// at their state, and sleeps only while every word still holds what it
// read; whoever changes a state first makes the change visible, then calls
// wake_word(), which moves the word on and wakes its sleepers. So no wake-up
// is lost, and nobody else is woken. A word in memory that several processes
// map (a named object's page) is marked shared; others stay private to the
// process, which is cheaper for the kernel.
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mv::platform {

struct WakeWord {
    std::atomic<std::uint32_t>* word = nullptr;
    bool shared = false;
    explicit operator bool() const { return word != nullptr; }
};

// A word of the process's own memory, for an object that lives in it.
class LocalWakeWord {
  public:
    WakeWord ref() { return {&value_, false}; }

  private:
    std::atomic<std::uint32_t> value_{0};
};

// A word at a place of shared memory (a plain 32-bit field of a mapped
// record).
WakeWord shared_wake_word(std::uint32_t* field);

// What a waiter reads before it looks at the state the word stands for.
inline std::uint32_t wake_seen(WakeWord w) {
    return w.word->load(std::memory_order_acquire);
}

// Moves the word on and wakes every thread sleeping on it.
void wake_word(WakeWord w);

// Wakes the threads sleeping on a word without moving it: for a field whose
// value is a state of its own (a shared record's field that a writer sleeps
// on until it changes), changed by its owner just before.
void wake_sleepers(WakeWord w);

// One word a sleep watches, with the value read before the look.
struct WakeWatch {
    WakeWord word;
    std::uint32_t seen;
};

// The most words one sleep can watch.
inline constexpr std::size_t kMaxWakeWatches = 128;

// Sleeps until a watched word no longer holds its seen value, the deadline
// passes (CLOCK_MONOTONIC, absolute; null: no deadline) or a signal comes.
// Returns early without sleeping when a word has moved already (or its
// memory is gone). The caller looks at its state again in every case.
void sleep_on_words(const WakeWatch* watches, std::size_t count, const timespec* deadline);

// The monotonic clock now, and `ms` milliseconds after `from`.
timespec monotonic_now();
timespec monotonic_after(const timespec& from, std::uint32_t ms);
// Whether `t` has been reached.
bool monotonic_reached(const timespec& t);

}  // namespace mv::platform
