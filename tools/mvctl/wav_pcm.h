// WAV files as the session tool plays and records them: any wave format
// (its format record and its data bytes), read with every chunk length
// checked against the bytes present, and written whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"
#include "platform/mm/wav_bytes.h"

namespace mv::tools {

using platform::mm::parse_wav_bytes;
using platform::mm::WavData;

// The file's format and data, or false with the reason in `error` (as
// parse_wav_bytes reads them).
bool read_wav(const std::string& path, WavData* out, std::string* error);
bool write_wav(const std::string& path, const WavData& wav, std::string* error);

}  // namespace mv::tools
