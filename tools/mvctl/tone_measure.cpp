/*
 * Finds the main tone in a recording and makes test tones. linear_samples turns WAV data into mono
 * 16-bit values, and measure_tone searches those for the strongest frequency, first coarsely over
 * short blocks and then finely over the whole signal. tone_wav goes the other way and builds a
 * mono 16-bit WAV of a sine. Failure is an empty optional; linear_samples also gives a reason.
 */
#include "tools/mvctl/tone_measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/g711.h"

namespace mv::tools {
namespace {

constexpr WORD kFormatPcm = 1;
constexpr WORD kFormatMulaw = 7;
constexpr double kLowest = 50;
constexpr double kCoarseStep = 5;
constexpr double kFineStep = 0.25;
// Both the shortest signal that is measured and the shortest block; at 8000 Hz it is 10 ms.
constexpr std::size_t kFewest = 80;

// Goertzel's power of one frequency over the samples.
double power_at(std::span<const std::int16_t> x, double hz, double rate) {
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (const std::int16_t v : x) {
        const double s = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The last two states give the power without the phase. Rounding can push a tiny result below
    // zero, hence the max.
    return std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2);
}

// The power summed over short blocks: wide enough bins that a sweep in
// coarse steps passes no tone by.
double block_power_at(std::span<const std::int16_t> x, std::size_t block, double hz, double rate) {
    double sum = 0;
    // A remainder shorter than a block is left out. The block must not be 0, or the loop would not
    // advance.
    for (std::size_t at = 0; at + block <= x.size(); at += block)
        sum += power_at(x.subspan(at, block), hz, rate);
    return sum;
}

}  // namespace

std::optional<Samples> linear_samples(const platform::mm::WavData& wav, std::string* error) {
    const WAVEFORMATEX& f = wav.format;
    const unsigned channels = f.nChannels;
    // No channels would make the frame size 0, and the loop below would never end. On failure
    // error is written without a check, so it must not be null.
    if (channels == 0 || f.nSamplesPerSec == 0) {
        *error = "the format has no channels or no rate";
        return std::nullopt;
    }
    unsigned bytes = 0;
    if (f.wFormatTag == kFormatPcm && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16))
        bytes = f.wBitsPerSample / 8;
    else if (f.wFormatTag == kFormatMulaw && f.wBitsPerSample == 8)
        bytes = 1;
    if (bytes == 0) {
        *error = "format " + std::to_string(f.wFormatTag) + " with " +
                 std::to_string(f.wBitsPerSample) + " bits is not PCM 8/16 or mu-law";
        return std::nullopt;
    }
    const std::size_t frame = bytes * channels;
    Samples out;
    out.rate = f.nSamplesPerSec;
    out.values.reserve(wav.data.size() / frame);
    // A cut-off last frame is ignored: ten bytes of 16-bit stereo, four to a frame, give two
    // samples.
    for (std::size_t at = 0; at + frame <= wav.data.size(); at += frame) {
        long sum = 0;
        for (unsigned c = 0; c < channels; ++c) {
            const std::uint8_t* p = wav.data.data() + at + c * bytes;
            // 16-bit samples are stored low byte first, and the cast restores the sign: FF FF is
            // -1. 8-bit PCM is unsigned around 128, so 128 becomes 0 and 0 becomes -32768.
            if (bytes == 2)
                sum += static_cast<std::int16_t>(p[0] | (p[1] << 8));
            else if (f.wFormatTag == kFormatMulaw)
                sum += g711::mulaw_to_linear(p[0]);
            else
                sum += (p[0] - 128) * 256;
        }
        // The channels are averaged, so the mean always fits 16 bits. The divisor is made signed
        // to keep a negative sum negative.
        out.values.push_back(static_cast<std::int16_t>(sum / static_cast<long>(channels)));
    }
    return out;
}

std::optional<ToneMeasure> measure_tone(const Samples& samples, double quiet) {
    const std::span<const std::int16_t> x(samples.values);
    const double rate = samples.rate;
    if (x.size() < kFewest || rate <= 2 * kLowest) return std::nullopt;
    double energy = 0;
    for (const std::int16_t v : x) energy += double(v) * v;
    const double level = std::sqrt(energy / static_cast<double>(x.size()));
    if (level < quiet) return std::nullopt;

    // A twentieth of a second: 400 samples at 8000 Hz, so bins are about 20 Hz wide and steps of 5
    // Hz cannot miss a tone. The size check above keeps the clamp's lower bound within its upper
    // one.
    const std::size_t block = std::clamp<std::size_t>(samples.rate / 20, kFewest, x.size());
    double best = kLowest, best_power = -1;
    // Stops 25 Hz short of half the rate; at 8000 Hz the last frequency tried is 3970.
    for (double hz = kLowest; hz < rate / 2 - kLowest / 2; hz += kCoarseStep) {
        const double p = block_power_at(x, block, hz, rate);
        if (p > best_power) {
            best_power = p;
            best = hz;
        }
    }
    // Around the coarse peak, in fine steps over the whole signal.
    double fine = best, fine_power = -1;
    // The whole signal gives narrower bins than the blocks, so the answer is refined to a step of
    // 0.25 Hz.
    for (double hz = best - kCoarseStep; hz <= best + kCoarseStep; hz += kFineStep) {
        const double p = power_at(x, hz, rate);
        if (p > fine_power) {
            fine_power = p;
            fine = hz;
        }
    }
    ToneMeasure m;
    m.frequency = fine;
    m.level = level;
    // A sine of amplitude A over N samples has power (A N / 2)^2 and energy
    // A^2 N / 2, so this share is 1 for a pure tone.
    m.share = std::min(1.0, 2 * fine_power / (static_cast<double>(x.size()) * energy));
    return m;
}

// The amplitude is in sample units and must not exceed 32767, or the values no longer fit 16 bits.
platform::mm::WavData tone_wav(double hz, std::uint32_t ms, std::uint32_t rate, double amplitude) {
    platform::mm::WavData wav;
    wav.format.wFormatTag = kFormatPcm;
    wav.format.nChannels = 1;
    wav.format.nSamplesPerSec = rate;
    wav.format.wBitsPerSample = 16;
    wav.format.nBlockAlign = 2;
    wav.format.nAvgBytesPerSec = rate * 2;
    // Widened before multiplying, as rate times ms can pass 32 bits. 250 ms at 8000 Hz gives 2000
    // samples.
    const std::size_t n = static_cast<std::size_t>(rate) * ms / 1000;
    wav.data.resize(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
        wav.data[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        wav.data[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    return wav;
}

}  // namespace mv::tools
