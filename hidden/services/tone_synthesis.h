// The synthesised call-progress tones and DTMF digits of the hidden
// application's own wave streams: 16-bit samples at 8000 per second, each
// tone one header of the 32000-byte sample area, looped and repeated as its
// row of the tone table says. Pure functions; the wave streams are the
// player's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace mv::hidden {

inline constexpr std::size_t kSampleAreaBytes = 32000;
inline constexpr std::size_t kSampleAreaSamples = kSampleAreaBytes / 2;

// The loop count of a tone that plays until it is stopped.
inline constexpr std::uint32_t kEndlessLoops = 9999;

using SampleArea = std::array<std::int16_t, kSampleAreaSamples>;

struct SynthesisedTone {
    std::uint32_t header_bytes = 0;  // the header's length from the area's start
    std::uint32_t loops = 0;
    // Timer 5's count of 1-second ticks before the tone plays again; 0 none.
    std::uint32_t repeat_seconds = 0;
};

// Writes tone n (0 dial, 1 busy, 2 ringback, 3 reorder, 4 call waiting,
// 5 double burst, 6 connecting) into the zeroed area; no value for any other
// number.
std::optional<SynthesisedTone> synthesise_tone(unsigned tone, SampleArea& area);

// One sample: the integer part of the two sines of amplitude 8000 each.
std::int16_t dual_tone_sample(double f1, double f2, unsigned index);

// The DTMF digit codes: 0-9, 10-13 for A-D, 14 for '*', 15 for '#'.
inline constexpr unsigned kDtmfSamples = 800;  // 100 ms
// Writes the digit's pair into the area's first 800 samples (zeroing the
// first 1600 bytes first); false for a code above 15.
bool synthesise_dtmf(unsigned code, SampleArea& area);
// The digit code a character stands for: '0'-'9', '*' and '.' (the star key)
// 14, '#' 15, 'A'-'D' (either case) 10-13; none for any other character.
std::optional<unsigned> dtmf_code_of(char c);

// The wave format a recording's format bits give: channels, bits, rate.
struct RecordFormat {
    std::uint16_t channels;
    std::uint16_t bits;
    std::uint32_t rate;
    std::uint16_t block_align;
    std::uint32_t bytes_per_second;
};
RecordFormat record_format_of(std::uint32_t format_bits);

}  // namespace mv::hidden
