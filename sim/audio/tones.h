// Signals the simulated adapters make themselves: sine tones (steering: "the
// caller says a 1 kHz tone") and the DTMF pairs of their tone generators.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mv::sim::audio {

// A sine tone of the length at 8000 samples per second.
std::vector<std::int16_t> sine_tone(int hertz, int milliseconds, int amplitude = 8000);

// One or two frequencies (hz2 0: none) for `milliseconds`, sounding
// `on_ms` and silent `off_ms` in turn (off 0: continuous).
std::vector<std::int16_t> tone_pair(int hz1, int hz2, int milliseconds, int on_ms, int off_ms,
                                    int amplitude = 6000);

// The DTMF pair of a tone code of the device's generator: 0-9 the digits,
// 10 '*', 11 '#', 12-15 A-D; empty for any other code. Each frequency has
// the amplitude given.
std::vector<std::int16_t> dtmf_tone(int code, int milliseconds, int amplitude = 6000);

// A talking far end for `milliseconds`: sine cycles of irregular lengths
// (5-28 and 29-52 samples, drawn from a fixed seed), zero crossings at
// uneven distances as speech has them, so that call-progress analysis hears
// voice and no tone.
std::vector<std::int16_t> talking(int milliseconds, int amplitude = 9000);

// Root mean square of samples (0 for none).
double rms(std::span<const std::int16_t> samples);

}  // namespace mv::sim::audio
