// The tones the control asks the hidden application to watch for: a table
// of up to 256 entries {tone id, tone id, duration, frequency 1, 2 and 3},
// kept in order, that goes to the hidden application whole (command 4320,
// parameter its size in bytes) after every change.
//
// A command block carries 512 bytes of data, so the table sent holds at
// most 21 entries: an entry that would not fit is refused, and the table is
// left as it was (nothing is sent for it). Removal works on any table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::phonectrl {

struct ToneEntry {
    DWORD id;
    DWORD id_again;
    DWORD duration;
    DWORD frequency1;
    DWORD frequency2;
    DWORD frequency3;
};
static_assert(sizeof(ToneEntry) == 24);

inline constexpr std::size_t kToneTableEntries = 256;
inline constexpr std::size_t kTonesInABlock = 512 / sizeof(ToneEntry);  // 21

class ToneMonitorTable {
  public:
    // False (nothing changed) when the entry would not fit a block.
    bool add(DWORD id, DWORD duration, DWORD f1, DWORD f2, DWORD f3);
    // Keeps, in order, the entries of other ids.
    void remove(DWORD id);
    // Empties the table; true when it held entries.
    bool clear();

    std::size_t count() const { return count_; }
    // The first count entries as they are sent (little-endian words).
    std::vector<std::uint8_t> bytes() const;

  private:
    void clear_from(std::size_t index);

    std::array<ToneEntry, kToneTableEntries> entries_{};
    std::array<bool, kToneTableEntries> used_{};
    std::size_t count_ = 0;
};

}  // namespace mv::phonectrl
