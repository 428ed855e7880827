// The driver in one process: the shared record as this process maps it, the
// driver lock, and what the process keeps of its own (the module instance,
// the private heap of the completion blocks).
//
// Every process that loads the driver attaches the shared section at process
// attach and leaves it at detach. The driver lock excludes the threads of
// every process: it is held only for short updates of the record, never
// across a wait, a window message, a callback or device I/O.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/core/win_types.h"
#include "wave/driver_record.h"

namespace mv::wave {

DriverRecord& record();
bool driver_attached();

class DriverLock {
  public:
    DriverLock();
    ~DriverLock();
    DriverLock(const DriverLock&) = delete;
    DriverLock& operator=(const DriverLock&) = delete;
};

// A word of the record read or written by one thread while others may touch
// it without the lock.
template <typename T>
T shared_load(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}
template <typename T>
void shared_store(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

DWORD own_pid();
std::uint64_t own_start();
// Whether the process `pid` that started at `start` still runs (this one
// always does).
bool process_running(DWORD pid, std::uint64_t start);

HINSTANCE module_instance();
// The private heap of the completion blocks of stream I/O.
HANDLE completion_heap();

// The process attach and detach of the driver's library. False when the
// heaps or the section cannot be had.
bool attach_process(HINSTANCE instance);
void detach_process();

}  // namespace mv::wave
