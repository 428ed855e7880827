/*
 * Holds commands in a fixed ring guarded by one lock. The consumer looks at front(), deals with
 * the entry while the lock is free, then calls pop(), so an entry stays counted until it has been
 * handled.
 */
#include "hidden/processor/async_command_queue.h"

#include "hidden/log/hide_log.h"

namespace mv::hidden {

bool AsyncCommandQueue::add(DWORD command, DWORD parameter) {
    std::lock_guard lock(mutex_);
    // The read and write indexes are equal both when the ring is empty and when it is full; the
    // count tells the two apart.
    if (count_ == kCapacity) return false;
    ring_[write_] = {command, parameter};
    ++count_;
    hide_log(" *** Added ;C%.08lx,%.08lx to async queue, total=%d !!! ***",
             static_cast<unsigned long>(command), static_cast<unsigned long>(parameter),
             static_cast<int>(count_));
    // After slot 19 the index returns to 0.
    write_ = (write_ + 1) % kCapacity;
    return true;
}

std::optional<AsyncCommandQueue::Entry> AsyncCommandQueue::front() const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return std::nullopt;
    // The caller gets a copy, which stays valid after the lock is released.
    return ring_[read_];
}

void AsyncCommandQueue::pop(bool sent) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return;
    const Entry e = ring_[read_];
    --count_;
    if (sent)
        hide_log(" *** Sent ;C%.08lx,%.08lx from async queue, total=%d !!! ***",
                 static_cast<unsigned long>(e.command), static_cast<unsigned long>(e.parameter),
                 static_cast<int>(count_));
    else
        hide_log(
            "!*** Dropped ;C%.08lx,%.08lx from async queue (no wave-driver mixer), total=%d ***",
            static_cast<unsigned long>(e.command), static_cast<unsigned long>(e.parameter),
            static_cast<int>(count_));
    ring_[read_] = {};
    read_ = (read_ + 1) % kCapacity;
}

std::size_t AsyncCommandQueue::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace mv::hidden
