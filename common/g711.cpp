/*
 * Converts single audio samples between mu-law bytes and 16-bit linear values by arithmetic alone,
 * with no table and no state.
 */
#include "common/g711.h"

namespace mv::g711 {
namespace {

constexpr int kBias = 0x84;
constexpr int kClip = 32635;

}  // namespace

std::int16_t mulaw_to_linear(std::uint8_t mulaw) {
    int u = static_cast<std::uint8_t>(~mulaw);
    int t = (((u & 0x0F) << 3) + kBias) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) ? (kBias - t) : (t - kBias));
}

std::uint8_t linear_to_mulaw(int linear) {
    int mask = 0xFF;
    if (linear < 0) {
        linear = -linear;
        mask = 0x7F;
    }
    // The clip keeps the biased sum at 32767 or less (32635 + 132), so the segment never exceeds 7
    // and fits three bits.
    if (linear > kClip) linear = kClip;
    linear += kBias;
    // The segment is the position of the highest bit above bit 7.
    int segment = 0;
    for (int v = linear >> 7; v > 1; v >>= 1) ++segment;
    int mantissa = (linear >> (segment + 3)) & 0x0F;
    return static_cast<std::uint8_t>(((segment << 4) | mantissa) ^ mask);
}

}  // namespace mv::g711
