// WAV files of PCM sound, as the console plays them to a call and records
// them from it: a RIFF "WAVE" file with its "fmt " and "data" chunks. Other
// chunks are passed over; every length is checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"

namespace mv::tools::tapi {

struct WavSound {
    WAVEFORMATEX format{};
    std::vector<std::uint8_t> data;
};

// False with the reason in `error` for a file that cannot be read or is no
// PCM WAV file.
bool read_wav(const std::string& path, WavSound* sound, std::string* error);
bool write_wav(const std::string& path, const WavSound& sound);

}  // namespace mv::tools::tapi
