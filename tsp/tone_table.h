// The tone tables of the hidden settings key's "Tones" sub-keys: one
// sub-key per tone name, "Total" segments of "Frequency<i>" (hertz),
// "Volume<i>", "On<i>" and "Off<i>" (milliseconds). Nothing in the system
// writes them; the tone generation reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr std::size_t kMaxToneSegments = 8;

struct ToneSegment {
    std::uint16_t frequency;
    std::uint16_t volume;
    std::uint32_t on_ms;
    std::uint32_t off_ms;
};
static_assert(sizeof(ToneSegment) == 12);

// Reads the table of `tone_name` into `segments` (room for 8) and answers
// the segments read: 0 when no table was given or there is none, at most 8
// however many "Total" claims.
std::size_t ReadToneTable(const WCHAR* tone_name, ToneSegment* segments);

}  // namespace mv::tsp
