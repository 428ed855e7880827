// The session's wake word: one 32-bit counter in memory shared by every
// process of the session. Whatever may end a wait anywhere in the session
// (an event set, a mutex released, a semaphore raised, an APC queued, a
// process gone) bumps it and wakes every sleeper; a waiter reads the counter,
// checks its objects and sleeps only while the counter is unchanged, so no
// wake-up is lost.
#pragma once

#include <cstdint>

namespace mv::platform {

// The counter's current value, to be read before checking the objects.
std::uint32_t wake_generation();

// Bumps the counter and wakes every sleeper of the session.
void wake_all();

// Sleeps while the counter still equals `seen`, at most `timeout_ms`
// milliseconds. Returns when the counter changed, the time is up or a signal
// arrived; the caller checks its objects again in every case.
void wait_for_wake(std::uint32_t seen, std::uint32_t timeout_ms);

}  // namespace mv::platform
