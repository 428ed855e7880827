// The phone control's ring of events between the link's reader thread and
// the timer that fires them: 40 entries of a record's kind, value, code,
// parameter, data length and the first 200 bytes of its data.
//
// One writer (the reader thread) moves only the write index, one reader
// (the timer, and Open when it empties the ring) only the read index. The
// ring is empty when the two are equal and full when the write index is one
// behind the read index: a full ring takes nothing, so the writer leaves the
// record unread until the timer has made room (the ring holds 39 events).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"

namespace mv::phonectrl {

inline constexpr std::size_t kRingEntries = 40;
inline constexpr std::size_t kRingDataBytes = 200;

struct RingEntry {
    LONG kind = 0;
    DWORD value = 0;
    DWORD code = 0;
    DWORD parameter = 0;
    DWORD length = 0;  // data bytes held, at most 200
    std::uint8_t data[kRingDataBytes] = {};
};

class EventRing {
  public:
    bool empty() const { return write_.load() == read_.load(); }
    bool full() const { return next(write_.load()) == read_.load(); }

    // The writer's side: the entry at the write index, to fill, and the
    // step that makes it readable. commit() on a full ring does nothing.
    RingEntry& slot() { return entries_[write_.load()]; }
    void commit() {
        if (!full()) write_.store(next(write_.load()));
    }

    // The reader's side: the oldest entry, false when there is none.
    bool take(RingEntry& out) {
        const std::size_t r = read_.load();
        if (r == write_.load()) return false;
        out = entries_[r];
        read_.store(next(r));
        return true;
    }
    // Forgets what has not been taken (the reader's index catches up).
    void discard() { read_.store(write_.load()); }

  private:
    static std::size_t next(std::size_t i) { return (i + 1) % kRingEntries; }

    std::array<RingEntry, kRingEntries> entries_{};
    std::atomic<std::size_t> write_{0};
    std::atomic<std::size_t> read_{0};
};

}  // namespace mv::phonectrl
