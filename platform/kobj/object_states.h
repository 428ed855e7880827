// The state of each kind of kernel object as a plain fixed-width record. An
// unnamed object keeps its record in process memory; a named one keeps it in
// the object's page under the session root (named_object_store.h), where
// every process of the session that opened the name maps it. Either way the
// record is read and changed only under the session wait lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv::platform {

enum class ObjectKind : std::uint32_t {
    event = 1,
    mutex = 2,
    semaphore = 3,
    mapping = 4,
};

struct EventState {
    std::uint32_t manual_reset;
    std::uint32_t signalled;
    // PulseEvent: every pulse bumps the generation; a waiter that was already
    // waiting (it saw an older generation) may take it. For an auto-reset
    // event pulse_left says whether the one waiter it releases is still to
    // come.
    std::uint32_t pulse_generation;
    std::uint32_t pulse_left;
};
static_assert(sizeof(EventState) == 16);

struct MutexState {
    std::uint32_t owner_tid;  // 0: free
    std::uint32_t owner_pid;
    std::uint64_t owner_start_time;  // with owner_pid, tells a reused pid apart
    std::uint32_t recursion;
    std::uint32_t abandoned;  // the last owner ended without releasing it
};
static_assert(sizeof(MutexState) == 24);
static_assert(offsetof(MutexState, owner_start_time) == 8);

struct SemaphoreState {
    std::int32_t count;
    std::int32_t maximum;
};
static_assert(sizeof(SemaphoreState) == 8);

struct MappingState {
    std::uint64_t size;  // bytes of data, which start one page into the file
    std::uint32_t protect;
    std::uint32_t reserved;
};
static_assert(sizeof(MappingState) == 16);

}  // namespace mv::platform
