/*
 * Converts and mixes 8-bit line audio one byte at a time, without keeping state between calls;
 * zero bytes leaves the output untouched.
 */
#include "wave/bridge_mix.h"

#include "wave/audio_conversion.h"

namespace mv::wave {

void mulaw_to_pcm8(std::uint8_t* out, const std::uint8_t* mulaw, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = decode_sample8(mulaw[i]);
}

void mix_pcm8(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = mix_sample(a[i], b[i]);
}

}  // namespace mv::wave
