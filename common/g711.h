// G.711 mu-law: the byte form of the adapters' telephone audio, in the
// common 16-bit linear scale (largest magnitude 32124), with the usual
// encoder (bias 0x84, magnitudes clipped at 32635, zero encoded as 0xFF).
#pragma once

#include <cstdint>

namespace mv::g711 {

inline constexpr std::uint8_t kMulawSilence = 0xFF;

constexpr std::int16_t mulaw_to_linear(std::uint8_t mulaw) {
    int u = static_cast<std::uint8_t>(~mulaw);
    int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

constexpr std::uint8_t linear_to_mulaw(int linear) {
    int mask = 0xFF;
    if (linear < 0) {
        linear = -linear;
        mask = 0x7F;
    }
    if (linear > 32635) linear = 32635;
    linear += 0x84;
    // The segment is the position of the highest bit above bit 7.
    int segment = 0;
    for (int v = linear >> 7; v > 1; v >>= 1) ++segment;
    int mantissa = (linear >> (segment + 3)) & 0x0F;
    return static_cast<std::uint8_t>(((segment << 4) | mantissa) ^ mask);
}

}  // namespace mv::g711
