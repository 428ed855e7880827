// Distinctive ring recognition: the on and off times of the line's ring,
// measured at its edges, compared with the pulses of the ring patterns.
//
// At a ring start the gap since the last stop is the off time; at a ring stop
// the burst's length is the on time. At each stop where both are measured,
// every pattern in order compares its current pulse with the pair (this
// burst's length, the gap before it), within 100 ms each way: a match moves
// the pattern on to its next pulse, and a pattern whose last pulse matched is
// recognised (its counter starts over, and no later pattern is looked at).
// Both measurements are then cleared. A pattern whose pulse does not match
// keeps its place. So the first burst of a call is never matched, and each
// later burst is compared with the gap that came before it.
//
// Pure: times come from the caller (the multimedia clock, which wraps; the
// differences are unsigned). One thread uses it at a time.
#pragma once

#include <optional>
#include <vector>

#include "platform/core/win_types.h"
#include "usb/ring_patterns.h"

namespace mv::kdxusb {

inline constexpr DWORD kRingToleranceMs = 100;

struct RecognisedRing {
    int pattern = 0;  // 1-based
    int media = 0;
};

class RingRecognizer {
  public:
    void ring_started(DWORD now);
    // Compares with `patterns` (the table as it is now).
    std::optional<RecognisedRing> ring_stopped(DWORD now, const std::vector<RingPattern>& patterns);
    // Every pattern back to its first pulse (the ring generator stopped).
    void reset_counters() { counters_.clear(); }
    // A new call: forget the edges too.
    void reset();

    int counter(int pattern_index) const;

  private:
    std::optional<DWORD> start_, stop_, on_, off_;
    std::vector<int> counters_;
};

}  // namespace mv::kdxusb
