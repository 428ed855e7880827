/*
 * Moves and compares the ring's two indexes. The release stores pair with the acquire loads in
 * Empty and Full, so an entry's contents are visible before its new index is.
 */
#include "tsp/event_ring.h"

namespace mv::tsp {

void EventRing::Reset() {
    write_.store(0, std::memory_order_release);
    read_.store(0, std::memory_order_release);
}

bool EventRing::Empty() const {
    return write_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire);
}

bool EventRing::Full() const {
    // One entry stays unused: with read at 0 and write at 39, next gives 0, so 39 queued events
    // are full.
    return next(write_.load(std::memory_order_acquire)) == read_.load(std::memory_order_acquire);
}

void EventRing::AdvanceWrite() {
    write_.store(next(write_.load(std::memory_order_relaxed)), std::memory_order_release);
}

void EventRing::AdvanceRead() {
    read_.store(next(read_.load(std::memory_order_relaxed)), std::memory_order_release);
}

}  // namespace mv::tsp
