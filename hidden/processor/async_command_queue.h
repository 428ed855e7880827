// The async queue: short commands that came while a long one was being
// sent, kept in a ring of 20 entries (command and parameter) and sent one
// per service tick in the order they came.
//
// Any thread adds; only the service thread takes entries out. A lock guards
// the ring; nothing is sent under it.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

#include "platform/core/win_types.h"

namespace mv::hidden {

class AsyncCommandQueue {
  public:
    static constexpr std::size_t kCapacity = 20;

    struct Entry {
        DWORD command = 0;
        DWORD parameter = 0;
        bool operator==(const Entry&) const = default;
    };

    // False when 20 entries are queued; else logs " *** Added ... ***".
    bool add(DWORD command, DWORD parameter);
    // The entry at the read index, if any.
    std::optional<Entry> front() const;
    // Takes the entry at the read index out (the one front() gave). With
    // `sent` it is logged as sent, else as dropped because the wave driver's
    // mixer is missing.
    void pop(bool sent);
    std::size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::array<Entry, kCapacity> ring_{};
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    std::size_t count_ = 0;
};

}  // namespace mv::hidden
