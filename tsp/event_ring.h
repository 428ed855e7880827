// The ring of 40 device events between the link's two readers and its
// dispatcher. The readers fill the entry at the write index and advance it;
// the dispatcher hands the entry at the read index to the device event
// handler and advances it. Empty when both indexes are equal; full when
// advancing the write index would meet the read index: a reader then leaves
// the event in the record instead of overwriting an undelivered entry.
//
// One reader writes at a time (the dispatcher lets the catch-up reader run
// only while it is itself in the handler), so each index has one writer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"

namespace mv::tsp {

inline constexpr std::size_t kEventRingEntries = 40;
inline constexpr std::size_t kEventRingData = 200;

struct EventRingEntry {
    DWORD value;
    DWORD code;
    DWORD parameter;
    DWORD length;
    std::uint8_t data[kEventRingData];
};
static_assert(sizeof(EventRingEntry) == 216);

class EventRing {
  public:
    void Reset();
    bool Empty() const;
    bool Full() const;

    // The entry a reader fills next, and its publication.
    EventRingEntry& WriteEntry() { return entries_[write_.load(std::memory_order_relaxed)]; }
    void AdvanceWrite();
    // The oldest undelivered entry, and its release.
    const EventRingEntry& ReadEntry() const {
        return entries_[read_.load(std::memory_order_relaxed)];
    }
    void AdvanceRead();

    std::size_t write_index() const { return write_.load(std::memory_order_acquire); }
    std::size_t read_index() const { return read_.load(std::memory_order_acquire); }

  private:
    static std::size_t next(std::size_t i) { return i + 1 == kEventRingEntries ? 0 : i + 1; }

    EventRingEntry entries_[kEventRingEntries] = {};
    std::atomic<std::size_t> write_{0};
    std::atomic<std::size_t> read_{0};
};

}  // namespace mv::tsp
