// WAV files in memory: a wave format record and its data bytes, read from a
// RIFF WAVE image with every chunk length checked against the bytes present.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"

namespace mv::platform::mm {

struct WavData {
    WAVEFORMATEX format{};
    std::vector<std::uint8_t> data;
};

// The image's format and data, or false with the reason in `error`. A chunk
// that says more than the image holds is cut to what is there.
bool parse_wav_bytes(std::span<const std::uint8_t> file, WavData* out, std::string* error);

}  // namespace mv::platform::mm
