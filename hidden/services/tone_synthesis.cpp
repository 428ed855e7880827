/*
 * Computes tones as 16-bit samples into a sample area that the caller supplies. Each tone writes
 * its sound over a zeroed area, and header_bytes, at 2 bytes a sample, decides how much of the
 * silence after it belongs to one pass. A typed digit goes through dtmf_code_of to get the code
 * that synthesise_dtmf takes. record_format_of stands apart and only unpacks format bits.
 */
#include "hidden/services/tone_synthesis.h"

#include <algorithm>
#include <cmath>

namespace mv::hidden {
namespace {

constexpr double kPi = 3.1415926535;
constexpr double kRate = 8000;
// Two sines at this amplitude sum to at most 16000, which fits a 16-bit sample.
constexpr double kAmplitude = 8000;

double sine(double f, unsigned index, double amplitude = kAmplitude) {
    return amplitude * std::sin(2 * kPi * f * index / kRate);
}

std::int16_t to_sample(double value) {
    return static_cast<std::int16_t>(std::trunc(value));
}

// Samples [first, last] of two frequencies, the index counted from first.
void dual(SampleArea& area, double f1, double f2, unsigned first, unsigned last) {
    for (unsigned i = first; i <= last; ++i) area[i] = dual_tone_sample(f1, f2, i - first);
}

// Both ends are included, and the phase starts at 0 at first, wherever that lies in the area.
void single(SampleArea& area, double f, unsigned first, unsigned last) {
    for (unsigned i = first; i <= last; ++i) area[i] = to_sample(sine(f, i - first));
}

// The Q.23 pairs: low group by row, high group by column.
struct Pair {
    double low;
    double high;
};
// Indexed by digit code, so the row for '0' comes first and those for '*' and '#' last.
constexpr Pair kDtmfPairs[16] = {
    {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336},
    {770, 1477}, {852, 1209}, {852, 1336}, {852, 1477}, {697, 1633}, {770, 1633},
    {852, 1633}, {941, 1633}, {941, 1209}, {941, 1477},
};

}  // namespace

std::int16_t dual_tone_sample(double f1, double f2, unsigned index) {
    return to_sample(sine(f1, index) + sine(f2, index));
}

std::optional<SynthesisedTone> synthesise_tone(unsigned tone, SampleArea& area) {
    area.fill(0);
    switch (tone) {
        case 0:
            // In 4000 samples, half a second, 350 Hz makes 175 whole cycles and 440 Hz makes 220,
            // so the loop joins without a jump.
            dual(area, 350, 440, 0, 3999);
            return SynthesisedTone{8000, kEndlessLoops, 0};
        case 1:
            dual(area, 480, 620, 0, 3999);
            // 16000 bytes are 8000 samples: half a second of sound, then half a second of silence.
            return SynthesisedTone{16000, kEndlessLoops, 0};
        case 2:
            dual(area, 440, 480, 0, 15999);
            return SynthesisedTone{32000, 1, 6};
        case 3:
            dual(area, 480, 620, 0, 2399);
            return SynthesisedTone{8000, kEndlessLoops, 0};
        case 4:
            single(area, 440, 0, 2399);
            return SynthesisedTone{4800, 1, 10};
        case 5:
            // Two bursts of the same samples, then the index from 0 again
            // for the lower pair.
            dual(area, 440, 480, 0, 999);
            dual(area, 440, 480, 2000, 2999);
            for (unsigned i = 4000; i <= 7999; ++i)
                area[i] = to_sample(sine(439, i - 4000) + sine(477.7, i - 4000, 4000));
            return SynthesisedTone{16000, 1, 3};
        case 6:
            // Only the last 80 samples of the one-second pass sound, a 10 ms blip.
            single(area, 1000, 7920, 7999);
            return SynthesisedTone{16000, kEndlessLoops, 0};
        default:
            return std::nullopt;
    }
}

bool synthesise_dtmf(unsigned code, SampleArea& area) {
    // Done before the code is checked, so a refused code leaves silence. Samples past the first
    // 800 keep their old content.
    std::fill_n(area.begin(), kDtmfSamples, std::int16_t{0});
    if (code > 15) return false;
    const Pair p = kDtmfPairs[code];
    dual(area, p.low, p.high, 0, kDtmfSamples - 1);
    return true;
}

std::optional<unsigned> dtmf_code_of(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c == '*' || c == '.') return 14u;
    if (c == '#') return 15u;
    if (c >= 'A' && c <= 'D') return static_cast<unsigned>(10 + c - 'A');
    if (c >= 'a' && c <= 'd') return static_cast<unsigned>(10 + c - 'a');
    return std::nullopt;
}

RecordFormat record_format_of(std::uint32_t f) {
    RecordFormat r{};
    r.channels = (f & 1) ? 2 : 1;
    r.bits = (f & 2) ? 16 : 8;
    // Ten bits are kept, so bit 12 and above have no effect: 0x1006 gives the same format as 0x6.
    const std::uint32_t rate_bits = (f >> 2) & 0x3FF;
    // Any value but 1 or 2 means 8000, so 0xC, with rate bits 3, gives 8000.
    r.rate = rate_bits == 1 ? 11025 : rate_bits == 2 ? 22050 : 8000;
    r.block_align = static_cast<std::uint16_t>(r.bits / 8 * r.channels);
    r.bytes_per_second = r.block_align * r.rate;
    return r;
}

}  // namespace mv::hidden
