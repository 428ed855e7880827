// The distinctive ring patterns: a table of ring cadences, each with a name,
// the media type that calls ringing with it usually carry, and up to ten
// pulses (on and off times in ms). Pattern n (1-based) is index n - 1; 0 is
// the plain ring.
//
// The table is loaded from HKLM "SOFTWARE\Kadrix\KdxUSBdll\DistinctiveRing"
// at every open, before the reader starts, and when the editor opens; the
// editor changes it while the device runs and saves it when it closes. The
// reader (recognition), the ring generator and the exports read it; what
// they see is a copy taken under the table's lock, and every change is made
// under it, so neither a load nor an edit can tear a pattern.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr int kMaxPatterns = 20;
inline constexpr int kMaxPulses = 10;
inline constexpr int kMaxMedia = 4;
inline constexpr std::size_t kPatternNameMax = 63;

struct RingPulse {
    DWORD on_ms = 0;
    DWORD off_ms = 0;
};

struct RingPattern {
    std::string name;
    int media = 0;  // 0 unknown, 1 interactive voice, 2 automated voice, 3 modem, 4 fax
    std::vector<RingPulse> pulses;
};

inline constexpr char kRingPatternsKey[] = "SOFTWARE\\Kadrix\\KdxUSBdll\\DistinctiveRing";

// Clears the table and reads it from the registry: 0, or -2 when the key
// cannot be opened (the table stays empty). Counts above the limits are cut.
LONG load_ring_patterns();

// The table as it is now.
std::vector<RingPattern> ring_patterns();
int ring_pattern_count();
// Pattern n (1-based), when it exists.
std::optional<RingPattern> ring_pattern(int number);
// Replaces the table (tests).
void set_ring_patterns(std::vector<RingPattern> patterns);
// Changes the table under its lock (the editor); `edit` must not call back
// into the table.
void edit_ring_patterns(const std::function<void(std::vector<RingPattern>&)>& edit);
// Writes "NumPatterns" and every value of every pattern and pulse: 0, or -2
// when the key cannot be opened for writing.
LONG save_ring_patterns();

}  // namespace mv::kdxusb
