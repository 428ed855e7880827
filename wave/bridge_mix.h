// The bridge's IP-in mix: the line's audio and what the local program plays
// to the line, each 8-bit PCM at 8 kHz (offset binary, silence 128), added
// sample by sample about silence and clipped to the 8-bit range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv::wave {

inline constexpr std::uint8_t kPcm8Silence = 128;

constexpr std::uint8_t mix_sample(std::uint8_t a, std::uint8_t b) {
    const int sum = int{a} + int{b} - kPcm8Silence;
    return static_cast<std::uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
}

// 8 kHz mu-law to 8-bit PCM, `bytes` samples.
void mulaw_to_pcm8(std::uint8_t* out, const std::uint8_t* mulaw, std::size_t bytes);

// out[i] = mix_sample(a[i], b[i]) for `bytes` samples.
void mix_pcm8(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes);

}  // namespace mv::wave
