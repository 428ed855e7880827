// G.711 mu-law: the byte form of the adapters' telephone audio, in the
// common 16-bit linear scale (largest magnitude 32124), with the usual
// encoder (bias 0x84, magnitudes clipped at 32635, zero encoded as 0xFF).
#pragma once

#include <cstdint>

namespace mv::g711 {

inline constexpr std::uint8_t kMulawSilence = 0xFF;

std::int16_t mulaw_to_linear(std::uint8_t mulaw);
std::uint8_t linear_to_mulaw(int linear);

}  // namespace mv::g711
