// WAV files of the simulated adapter's audio: 8000 samples a second, mono,
// 16-bit PCM or G.711 mu-law (format 7), read into mu-law bytes and written
// as mu-law, so that what is written reads back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv::sim::serial {

// The mu-law bytes of a WAV file; nullopt with `error` set when the file
// cannot be read or is not such a file (chunk sizes past the file's end are
// cut to what is there).
std::optional<std::vector<std::uint8_t>> read_wav_mulaw(const std::string& path,
                                                        std::string* error);
std::optional<std::vector<std::uint8_t>> parse_wav_mulaw(const std::vector<std::uint8_t>& file,
                                                         std::string* error);

// Writes mu-law bytes as a mu-law WAV file; false with `error` set.
bool write_wav_mulaw(const std::string& path, const std::vector<std::uint8_t>& mulaw,
                     std::string* error);

}  // namespace mv::sim::serial
