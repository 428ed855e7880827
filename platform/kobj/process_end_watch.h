// Watching another process of the session end, for a wait on what it holds
// (a mutex whose holder may die without releasing it): while a watch is
// kept, the word given is moved as soon as the process ends, so the wait
// wakes and finds the mutex abandoned. One thread per process watches the
// processes' pidfds; a process watched by several waits is watched once.
#pragma once

#include <cstdint>

#include "platform/core/wake_word.h"
#include "platform/core/win_types.h"

namespace mv::platform {

class ProcessEndWatch {
  public:
    // Moves `word` when the process `pid` that started at `start_time` ends,
    // or at once when it has ended already (or cannot be watched).
    ProcessEndWatch(DWORD pid, std::uint64_t start_time, WakeWord word);
    // Stops watching; the word is not touched after this returns.
    ~ProcessEndWatch();
    ProcessEndWatch(const ProcessEndWatch&) = delete;
    ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  private:
    std::uint64_t id_ = 0;  // 0: nothing to stop
};

}  // namespace mv::platform
