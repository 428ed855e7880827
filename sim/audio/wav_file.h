// WAV files of the simulated adapters' audio: 16-bit mono PCM at 8000
// samples per second, the format of the adapters' audio, read to say
// something on a line or a telephone set and written with what a side heard.
//
// Reading walks the RIFF chunks with every length checked against the bytes
// present: a chunk that says more than the file holds is cut to what is
// there, a file that is not RIFF/WAVE, has no "fmt " of at least 16 bytes or
// no "data", or holds another format, is refused with a text that says why.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mv::sim::audio {

inline constexpr int kSampleRate = 8000;

struct WavRead {
    bool ok = false;
    std::string error;  // why not, when !ok
    std::vector<std::int16_t> samples;
};

// `bytes` holds a whole file.
WavRead parse_wav(std::span<const std::uint8_t> bytes);
// The file at a host path; files above `max_bytes` are refused.
WavRead read_wav_file(const std::string& path, std::size_t max_bytes = 16u << 20);

std::vector<std::uint8_t> make_wav(std::span<const std::int16_t> samples);
// Written whole or not at all (a temporary file renamed); false with errno.
bool write_wav_file(const std::string& path, std::span<const std::int16_t> samples);

}  // namespace mv::sim::audio
