// What tone a WAV file holds, as the session tool tells it to a person: the
// file's samples as linear values (8- and 16-bit PCM, mu-law; channels
// averaged), and the frequency that carries most of their energy, found by a
// Goertzel sweep. A file is also written with a tone of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/mm/wav_bytes.h"

namespace mv::tools {

struct Samples {
    std::vector<std::int16_t> values;  // one a frame
    std::uint32_t rate = 0;
};

// The file's frames as linear samples, or nothing with the reason in
// `error` (a format other than PCM 8/16 or mu-law, no rate, no channels).
std::optional<Samples> linear_samples(const platform::mm::WavData& wav, std::string* error);

struct ToneMeasure {
    double frequency = 0;  // Hz, of the strongest bin
    double share = 0;      // of the signal's energy at that frequency, 0..1
    double level = 0;      // root mean square, in the 16-bit scale
};

// The strongest frequency between 50 Hz and the rate's half, in steps of
// 5 Hz, refined between its neighbours. Nothing for fewer than 80 samples
// (a hundredth of a second at 8 kHz) or a signal whose level is below
// `quiet` (silence).
std::optional<ToneMeasure> measure_tone(const Samples& samples, double quiet = 30);

// 16-bit mono PCM of a sine tone at the given frequency, amplitude and
// length.
platform::mm::WavData tone_wav(double hz, std::uint32_t ms, std::uint32_t rate = 8000,
                               double amplitude = 8000);

}  // namespace mv::tools
