// The tone monitor table.
#include "phonectrl/tone_monitor_table.h"

#include <cstring>

namespace mv::phonectrl {

// Keeps the tones packed at the front of a fixed array, with count_ marking the end. Adding
// appends and removing compacts; both then wipe the tail through clear_from, so used_ is true
// exactly below count_ and bytes can copy one contiguous run.
void ToneMonitorTable::clear_from(std::size_t index) {
    for (std::size_t i = index; i < kToneTableEntries; ++i) {
        entries_[i] = {};
        used_[i] = false;
    }
}

bool ToneMonitorTable::add(DWORD id, DWORD duration, DWORD f1, DWORD f2, DWORD f3) {
    if (count_ >= kTonesInABlock || count_ >= kToneTableEntries) return false;
    entries_[count_] = {id, id, duration, f1, f2, f3};
    used_[count_] = true;
    ++count_;
    clear_from(count_);
    return true;
}

void ToneMonitorTable::remove(DWORD id) {
    std::size_t kept = 0;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. Removing id 5
    // from 5, 7, 5, 9 leaves 7, 9.
    for (std::size_t i = 0; i < kToneTableEntries; ++i)
        if (used_[i] && entries_[i].id != id) {
            entries_[kept] = entries_[i];
            used_[kept] = true;
            ++kept;
        }
    count_ = kept;
    clear_from(kept);
}

bool ToneMonitorTable::clear() {
    const bool held = count_ > 0;
    count_ = 0;
    clear_from(0);
    return held;
}

std::vector<std::uint8_t> ToneMonitorTable::bytes() const {
    std::vector<std::uint8_t> out(count_ * sizeof(ToneEntry));
    if (count_) std::memcpy(out.data(), entries_.data(), out.size());
    return out;
}

}  // namespace mv::phonectrl
