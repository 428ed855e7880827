// The audio verbs both simulated adapters take from steering, read the same
// way: "say <hz>[+<hz>] <ms> [<on>,<off>]" (a tone, or two, with a cadence)
// or "say <file.wav>" (16-bit mono at 8000 Hz), and "heard [<file.wav>]"
// (what a side heard, told as its sample count and level and written as a
// WAV file when one is named).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mv::sim::audio {

struct SpokenAudio {
    enum class Fault { None, BadArguments, BadFile } fault = Fault::None;
    std::string error;  // why not, with a fault
    std::vector<std::int16_t> samples;
};

// The samples of a "say" request; `words` follow the side's name: a file,
// or a tone, its length and maybe its cadence.
SpokenAudio spoken_audio(std::span<const std::string> words);
inline constexpr const char* kSayUsage = "<hz>[+<hz>] <ms> [<on>,<off>] | <file.wav>";

// "samples=N rms=R", the answer to a "heard" request.
std::string heard_text(std::span<const std::int16_t> samples);

}  // namespace mv::sim::audio
