/*
 * Loads a named tone's segments from the settings key into the caller's array, with a default for
 * each value that is missing.
 */
#include "tsp/tone_table.h"

#include "tsp/key_classes.h"

namespace mv::tsp {

std::size_t ReadToneTable(const WCHAR* tone_name, ToneSegment* segments) {
    if (!segments) return 0;
    const TonesKey key(tone_name);
    std::size_t total = key.ReadDword(u"Total", 0);
    // The cap keeps a stored count from writing past the caller's 8 segments.
    if (total > kMaxToneSegments) total = kMaxToneSegments;
    for (std::size_t i = 0; i < total; ++i) {
        const LONG n = static_cast<LONG>(i);
        segments[i].frequency =
            static_cast<std::uint16_t>(key.ReadDwordIndexed(u"Frequency", n, 0));
        // Without a stored volume the segment gets 32768, while the other values fall back to 0.
        segments[i].volume = static_cast<std::uint16_t>(key.ReadDwordIndexed(u"Volume", n, 32768));
        segments[i].on_ms = key.ReadDwordIndexed(u"On", n, 0);
        segments[i].off_ms = key.ReadDwordIndexed(u"Off", n, 0);
    }
    return total;
}

}  // namespace mv::tsp
