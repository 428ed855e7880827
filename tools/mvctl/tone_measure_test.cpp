/*
 * Checks the tone tools end to end on signals built in memory. The sine helper makes sample runs
 * with a known frequency, level and noise, and measure_tone must find that frequency again. The
 * wav_of helper wraps raw bytes in a format record, so that linear_samples can be tried on formats
 * it must read and on ones it must refuse. The last test closes the loop: tone_wav writes,
 * linear_samples reads back and measure_tone measures.
 */
#include "tools/mvctl/tone_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "common/g711.h"

namespace mv::tools {
namespace {

// Sample i is the rounded sum of two sines at time i / rate, plus optional Gaussian noise. The sum
// is cast to 16 bits without clamping, so the amplitudes and the noise together must stay within
// 32767.
Samples sine(double hz, std::size_t n, std::uint32_t rate, double amplitude = 8000,
             double second_hz = 0, double second_amplitude = 0, double noise = 0) {
    // The fixed seed makes the noise the same on each run with the same library, so the share
    // limits below do not fail by chance.
    std::mt19937 random(7);
    // A normal distribution must have a positive deviation; the 1 merely satisfies that, since
    // nothing is drawn when noise is 0.
    std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
    Samples s;
    s.rate = rate;
    for (std::size_t i = 0; i < n; ++i) {
        double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate) +
                   second_amplitude * std::sin(2 * std::numbers::pi * second_hz * double(i) / rate);
        if (noise > 0) v += gauss(random);
        s.values.push_back(static_cast<std::int16_t>(std::lround(v)));
    }
    return s;
}

struct ToneCase {
    const char* what;
    Samples samples;
    double hz;         // expected, within 1 Hz
    double min_share;  // of the energy at that frequency
};

TEST(ToneMeasure, FindsTheStrongestFrequency) {
    // The limits follow from energy, which goes with the square of the amplitude. For 6000 against
    // 3000 the louder tone holds 36 / (36 + 9) = 0.8 of it, so 0.7 is asked. For 4000 in noise of
    // deviation 1500 it is 8.0 / (8.0 + 2.25) million, about 0.78, so 0.5 leaves room.
    const ToneCase cases[] = {
        {"1 kHz, a second at 8 kHz", sine(1000, 8000, 8000), 1000, 0.95},
        {"off the 5 Hz grid", sine(1233.4, 8000, 8000), 1233.4, 0.95},
        {"low", sine(60, 8000, 8000), 60, 0.9},
        {"near half the rate", sine(3900, 8000, 8000), 3900, 0.9},
        {"11025 Hz rate", sine(440, 11025, 11025), 440, 0.95},
        {"a tenth of a second", sine(697, 800, 8000), 697, 0.9},
        {"quiet but not silent", sine(1500, 4000, 8000, 100), 1500, 0.9},
        {"the louder of two", sine(480, 8000, 8000, 6000, 620, 3000), 480, 0.7},
        {"in noise", sine(2000, 8000, 8000, 4000, 0, 0, 1500), 2000, 0.5},
    };
    for (const ToneCase& c : cases) {
        const auto m = measure_tone(c.samples);
        ASSERT_TRUE(m) << c.what;
        EXPECT_NEAR(m->frequency, c.hz, 1.0) << c.what;
        EXPECT_GE(m->share, c.min_share) << c.what;
        EXPECT_LE(m->share, 1.0) << c.what;
    }
}

TEST(ToneMeasure, SilenceAndTooFewSamplesHoldNoTone) {
    Samples silence;
    silence.rate = 8000;
    silence.values.assign(8000, 0);
    EXPECT_FALSE(measure_tone(silence));
    // A constant 3 has a root mean square of 3, under the default quiet level of 30.
    silence.values.assign(8000, 3);  // a little offset, below the quiet level
    EXPECT_FALSE(measure_tone(silence));
    // 79 and 80 samples stand on the two sides of the shortest length that is measured.
    EXPECT_FALSE(measure_tone(sine(1000, 79, 8000))) << "under a hundredth of a second";
    EXPECT_TRUE(measure_tone(sine(1000, 80, 8000)));
    EXPECT_FALSE(measure_tone(Samples{}));
    EXPECT_FALSE(measure_tone(sine(1000, 8000, 0))) << "no rate";
}

TEST(ToneMeasure, NoiseHasOnlyASmallShareAtItsStrongestFrequency) {
    // Both amplitudes are 0, so the signal is pure noise: its energy spreads over the whole band
    // and no single frequency may claim much of it.
    const auto m = measure_tone(sine(0, 8000, 8000, 0, 0, 0, 3000));
    ASSERT_TRUE(m);
    EXPECT_LT(m->share, 0.05);
}

// Builds the format record by hand, inconsistent ones included, because the refusal test needs
// combinations such as no channels. The byte rate is not set here.
platform::mm::WavData wav_of(WORD tag, WORD channels, WORD bits, std::uint32_t rate,
                             std::vector<std::uint8_t> data) {
    platform::mm::WavData w;
    w.format.wFormatTag = tag;
    w.format.nChannels = channels;
    w.format.wBitsPerSample = bits;
    w.format.nSamplesPerSec = rate;
    w.format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    w.data = std::move(data);
    return w;
}

TEST(ToneMeasure, ReadsEveryFormatTheToolsWrite) {
    const Samples tone = sine(1000, 800, 8000);
    std::vector<std::uint8_t> pcm16, pcm8, mulaw, stereo;
    for (const std::int16_t v : tone.values) {
        pcm16.push_back(static_cast<std::uint8_t>(v & 0xFF));
        pcm16.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        // 8-bit PCM is unsigned with 128 as its zero. A sample of 1000 becomes 3 + 128 = 131,
        // which stands for 768 again, so the lost low byte explains the tolerance of 256 below.
        pcm8.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
        mulaw.push_back(g711::linear_to_mulaw(v));
        // Left the tone, right silent: the average is half the tone.
        stereo.push_back(static_cast<std::uint8_t>(v & 0xFF));
        stereo.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        stereo.push_back(0);
        stereo.push_back(0);
    }
    stereo.push_back(1);  // half a frame more is not read
    struct Case {
        const char* what;
        platform::mm::WavData wav;
        // Stereo gets 1 because halving an odd sample may round either way.
        int tolerance;  // of a sample against the tone
        int divisor;
    } cases[] = {
        {"16-bit PCM", wav_of(1, 1, 16, 8000, pcm16), 0, 1},
        {"8-bit PCM", wav_of(1, 1, 8, 8000, pcm8), 256, 1},
        {"mu-law", wav_of(7, 1, 8, 8000, mulaw), 260, 1},
        {"stereo 16-bit", wav_of(1, 2, 16, 8000, stereo), 1, 2},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto s = linear_samples(c.wav, &error);
        ASSERT_TRUE(s) << c.what << ": " << error;
        // The stereo data ends in a stray byte, so equal counts also prove that an incomplete
        // frame adds no sample.
        ASSERT_EQ(s->values.size(), tone.values.size()) << c.what;
        EXPECT_EQ(s->rate, 8000u);
        for (std::size_t i = 0; i < tone.values.size(); ++i)
            ASSERT_NEAR(s->values[i], tone.values[i] / c.divisor, c.tolerance)
                << c.what << " " << i;
        const auto m = measure_tone(*s);
        ASSERT_TRUE(m) << c.what;
        EXPECT_NEAR(m->frequency, 1000, 1.0) << c.what;
    }
}

TEST(ToneMeasure, RefusesFormatsItCannotRead) {
    const platform::mm::WavData refused[] = {
        wav_of(2, 1, 4, 8000, {1, 2, 3}),   // ADPCM
        wav_of(1, 1, 24, 8000, {1, 2, 3}),  // 24-bit PCM
        wav_of(7, 1, 16, 8000, {1, 2}),     // mu-law is 8 bits
        wav_of(1, 0, 16, 8000, {1, 2}),     // no channels
        wav_of(1, 1, 16, 0, {1, 2}),        // no rate
    };
    // Each refusal must also give its reason, as the tool shows that text to a person.
    for (const auto& w : refused) {
        std::string error;
        EXPECT_FALSE(linear_samples(w, &error)) << w.format.wFormatTag;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ToneMeasure, AWrittenToneMeasuresAsItsFrequency) {
    const platform::mm::WavData wav = tone_wav(425, 500);
    // 500 ms at 8000 samples a second is 4000 samples of two bytes each.
    EXPECT_EQ(wav.data.size(), 8000u);
    EXPECT_EQ(wav.format.nAvgBytesPerSec, 16000u);
    std::string error;
    const auto s = linear_samples(wav, &error);
    ASSERT_TRUE(s) << error;
    const auto m = measure_tone(*s);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->frequency, 425, 0.5);
    // The root mean square of a sine is its amplitude over the square root of 2, here about 5657.
    EXPECT_NEAR(m->level, 8000 / std::sqrt(2.0), 50);
}

}  // namespace
}  // namespace mv::tools
