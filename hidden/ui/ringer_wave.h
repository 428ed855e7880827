// WAVE resource 154, the ringer sound, made by the program itself: one
// second of a ring tone (440 Hz and 480 Hz together), 8000 samples per
// second, 16-bit mono PCM, as a RIFF WAVE image.
#pragma once

#include <cstdint>
#include <vector>

namespace mv::hidden {

std::vector<std::uint8_t> make_ringer_wave();

}  // namespace mv::hidden
