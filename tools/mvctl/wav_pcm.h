// WAV files as the session tool plays and records them: any wave format
// (its format record and its data bytes), read with every chunk length
// checked against the bytes present, and written whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"

namespace mv::tools {

struct WavData {
    WAVEFORMATEX format{};
    std::vector<std::uint8_t> data;
};

// The file's format and data, or false with the reason in `error`. A chunk
// that says more than the file holds is cut to what is there.
bool parse_wav_bytes(std::span<const std::uint8_t> file, WavData* out, std::string* error);
bool read_wav(const std::string& path, WavData* out, std::string* error);
bool write_wav(const std::string& path, const WavData& wav, std::string* error);

}  // namespace mv::tools
