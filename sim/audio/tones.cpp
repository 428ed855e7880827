/*
 * Computes sample vectors at kSampleRate and measures their level. The plain tone, the pair and
 * the DTMF codes all come from sum_of_sines, which settles length and clipping; tone_pair then
 * lays the silences of its cadence over the result. The speech-like signal is built separately,
 * cycle by cycle. Nothing is kept between calls, so equal arguments give equal samples.
 */
#include "sim/audio/tones.h"

#include <algorithm>
#include <cmath>

#include "sim/audio/wav_file.h"

namespace mv::sim::audio {
namespace {

std::vector<std::int16_t> sum_of_sines(std::initializer_list<int> hertz, int milliseconds,
                                       int amplitude) {
    // 70 ms gives 70 * 8000 / 1000 = 560 samples; a negative length gives none.
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max(milliseconds, 0)) *
                                  kSampleRate / 1000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (int f : hertz)
            v += amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / kSampleRate);
        // The amplitude counts for each sine, so two of 20000 could reach 40000; clamping comes
        // before the cast because that value does not fit 16 bits.
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return out;
}

}  // namespace

std::vector<std::int16_t> sine_tone(int hertz, int milliseconds, int amplitude) {
    return sum_of_sines({hertz}, milliseconds, amplitude);
}

std::vector<std::int16_t> tone_pair(int hz1, int hz2, int milliseconds, int on_ms, int off_ms,
                                    int amplitude) {
    std::vector<std::int16_t> out = hz2 ? sum_of_sines({hz1, hz2}, milliseconds, amplitude)
                                        : sum_of_sines({hz1}, milliseconds, amplitude);
    if (off_ms <= 0 || on_ms <= 0) return out;
    // With 500 ms on and 250 ms off, `on` is 4000 and `period` 6000, so samples 4000 to 5999 of
    // each period are zeroed. The sine runs on beneath the silence and does not restart with a
    // burst.
    const std::size_t on = static_cast<std::size_t>(on_ms) * kSampleRate / 1000;
    const std::size_t period = on + static_cast<std::size_t>(off_ms) * kSampleRate / 1000;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i % period >= on) out[i] = 0;
    return out;
}

std::vector<std::int16_t> dtmf_tone(int code, int milliseconds, int amplitude) {
    // Rows 697, 770, 852, 941 Hz; columns 1209, 1336, 1477, 1633 Hz.
    static constexpr int kRows[] = {697, 770, 852, 941};
    static constexpr int kColumns[] = {1209, 1336, 1477, 1633};
    // Row and column of each code: 0-9, '*', '#', A, B, C, D.
    static constexpr int kKeys[16][2] = {{3, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                                         {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 2},
                                         {0, 3}, {1, 3}, {2, 3}, {3, 3}};
    if (code < 0 || code > 15) return {};
    // Code 5 has the entry {1, 1}, hence 770 and 1336 Hz.
    return sum_of_sines({kRows[kKeys[code][0]], kColumns[kKeys[code][1]]}, milliseconds, amplitude);
}

double rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (auto s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<std::int16_t> talking(int milliseconds, int amplitude) {
    const std::size_t n = static_cast<std::size_t>(milliseconds) * 8;
    std::uint32_t seed = 7;
    std::vector<std::int16_t> samples;
    while (samples.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const int period = ((seed >> 16) % 2 ? 5 : 29) + static_cast<int>((seed >> 8) % 24);
        // Each cycle starts at phase zero, so cycles of different lengths join without a jump; the
        // last one is cut off at n samples.
        for (int i = 0; i < period && samples.size() < n; ++i)
            samples.push_back(
                static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * i / period)));
    }
    return samples;
}

}  // namespace mv::sim::audio
