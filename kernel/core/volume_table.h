// The volume table: 32 rows of 256 bytes, gVolumes[L - 1] for level L,
// mapping a G.711 mu-law byte to the mu-law byte of its value scaled by
// L / 16 (truncated toward zero). Level 16 is the identity; level 0
// (silence) is not in the table.
#pragma once

#include <array>
#include <cstdint>

#include "common/g711.h"

namespace mv::kernel {

inline constexpr int kVolumeLevels = 32;
inline constexpr int kUnityLevel = 16;

using VolumeTable = std::array<std::array<std::uint8_t, 256>, kVolumeLevels>;

constexpr VolumeTable build_volume_table() {
    VolumeTable t{};
    for (int level = 1; level <= kVolumeLevels; ++level)
        for (int b = 0; b < 256; ++b) {
            auto in = static_cast<std::uint8_t>(b);
            t[level - 1][b] = level == kUnityLevel
                                  ? in
                                  : g711::linear_to_mulaw(g711::mulaw_to_linear(in) * level / 16);
        }
    return t;
}

inline constexpr VolumeTable gVolumes = build_volume_table();

}  // namespace mv::kernel
