/*
 * Checks the synthesised tones by their headers, their samples and, for the digits, by a decoder.
 * Areas are often filled with 1 beforehand, so that zeroed and untouched samples can be told
 * apart. Expected samples are computed again from the sine formula and cut toward zero, as the
 * code under test does. The last tests cover the digit characters and the record format bits.
 */
#include "hidden/services/tone_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/testing/spandsp_oracle.h"

namespace mv::hidden {
namespace {

struct ToneRow {
    unsigned tone;
    std::uint32_t header_bytes;
    std::uint32_t loops;
    std::uint32_t repeat_seconds;
    unsigned last_sound;  // the last sample of the tone's sound
};

TEST(ToneSynthesisTest, EachToneHasItsHeaderLoopsAndRepeat) {
    const ToneRow rows[] = {
        {0, 8000, kEndlessLoops, 0, 3999},
        {1, 16000, kEndlessLoops, 0, 3999},
        {2, 32000, 1, 6, 15999},
        {3, 8000, kEndlessLoops, 0, 2399},
        {4, 4800, 1, 10, 2399},
        {5, 16000, 1, 3, 7999},
        {6, 16000, kEndlessLoops, 0, 7999},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tone);
        SampleArea area;
        // Left non-zero on purpose: the silence check below passes only if synthesise_tone clears
        // the area.
        area.fill(1);
        const auto tone = synthesise_tone(row.tone, area);
        ASSERT_TRUE(tone);
        EXPECT_EQ(tone->header_bytes, row.header_bytes);
        EXPECT_EQ(tone->loops, row.loops);
        EXPECT_EQ(tone->repeat_seconds, row.repeat_seconds);
        // Nothing after the sound: the area was zeroed first.
        for (unsigned i = row.last_sound + 1; i < kSampleAreaSamples; ++i)
            ASSERT_EQ(area[i], 0) << i;
        // Counts samples well above zero level, so an area left silent cannot pass.
        unsigned loud = 0;
        for (unsigned i = 0; i <= row.last_sound; ++i) loud += std::abs(area[i]) > 1000;
        EXPECT_GT(loud, 0u);
    }
    SampleArea area;
    // 7 is the first number past the known tones.
    EXPECT_FALSE(synthesise_tone(7, area));
}

TEST(ToneSynthesisTest, SamplesFollowTheFormulaTowardZero) {
    SampleArea area;
    ASSERT_TRUE(synthesise_tone(0, area));
    // Both sines start at phase 0, so the first sample is 0.
    EXPECT_EQ(area[0], 0);
    const double pi = 3.1415926535;
    // 3999 is the last sample of the sound, where an error in the phase would have grown largest.
    for (unsigned i : {1u, 2u, 7u, 100u, 3999u}) {
        const double v =
            8000 * std::sin(2 * pi * 350 * i / 8000) + 8000 * std::sin(2 * pi * 440 * i / 8000);
        EXPECT_EQ(area[i], static_cast<std::int16_t>(std::trunc(v))) << i;
    }
    // Busy and reorder: silence after the sound.
    ASSERT_TRUE(synthesise_tone(1, area));
    // These two samples stand on either side of the end of the sound, which pins the last index as
    // included.
    EXPECT_EQ(area[4000], 0);
    EXPECT_NE(area[3999], 0);
}

TEST(ToneSynthesisTest, SpecialTonesPlaceTheirSoundAndRestartTheirPhase) {
    SampleArea area;
    ASSERT_TRUE(synthesise_tone(6, area));
    // The tone is silent up to its short sound at the end of the pass.
    for (unsigned i = 0; i < 7920; ++i) ASSERT_EQ(area[i], 0) << i;
    EXPECT_EQ(area[7920], 0);  // the index starts at 0 there
    EXPECT_EQ(area[7921], static_cast<std::int16_t>(
                              std::trunc(8000 * std::sin(2 * 3.1415926535 * 1000.0 / 8000))));

    ASSERT_TRUE(synthesise_tone(5, area));
    // Equal samples show that the second burst restarts its phase; continuing from index 2000 is
    // not what is wanted.
    for (unsigned i = 0; i < 1000; ++i) ASSERT_EQ(area[2000 + i], area[i]) << i;
    for (unsigned i = 1000; i < 2000; ++i) ASSERT_EQ(area[i], 0) << i;
    for (unsigned i = 3000; i < 4000; ++i) ASSERT_EQ(area[i], 0) << i;
    // The third part starts at phase 0 as well, so its first sample is 0 and its second is not.
    EXPECT_EQ(area[4000], 0);
    EXPECT_NE(area[4001], 0);
}

TEST(ToneSynthesisTest, DtmfDigitsDecodeAsThemselves) {
    const char* digits = "0123456789ABCD*#";
    std::vector<std::int16_t> samples;
    for (const char* c = digits; *c; ++c) {
        SampleArea area;
        area.fill(1);
        const auto code = dtmf_code_of(*c);
        ASSERT_TRUE(code) << *c;
        ASSERT_TRUE(synthesise_dtmf(*code, area));
        // Sample 800 is the first past the digit and must keep the 1 it was filled with.
        EXPECT_EQ(area[kDtmfSamples], 1) << "only the digit's samples are written";
        samples.insert(samples.end(), area.begin(), area.begin() + kDtmfSamples);
        // Silence parts the digits, so that a decoder can tell one from the next.
        const auto gap = mv::testing::silence(100);
        samples.insert(samples.end(), gap.begin(), gap.end());
    }
    // The decoded string must equal the input, which checks the character codes and the frequency
    // pairs together.
    EXPECT_EQ(mv::testing::spandsp_dtmf(samples), digits);
    SampleArea area;
    EXPECT_FALSE(synthesise_dtmf(16, area));
}

TEST(ToneSynthesisTest, DigitCharacters) {
    // -1 stands for no code. 'E' is the first letter past the range, and 'd' shows that lower case
    // is taken.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'*', 14}, {'.', 14}, {'#', 15},
                                          {'A', 10}, {'d', 13}, {'E', -1}, {',', -1}, {' ', -1}};
    for (const auto& [c, code] : cases) {
        const auto got = dtmf_code_of(c);
        EXPECT_EQ(got ? static_cast<int>(*got) : -1, code) << c;
    }
}

TEST(ToneSynthesisTest, RecordFormatBits) {
    struct Row {
        std::uint32_t bits;
        RecordFormat want;
    };
    // In 0xB, bits 0 and 1 give stereo and 16 bits, and the rate bits are 2 for 22050; a frame is
    // 4 bytes, so a second takes 88200. 0x0FFE has all ten rate bits set and falls back to 8000.
    const Row rows[] = {
        {0x0, {1, 8, 8000, 1, 8000}},      {0x6, {1, 16, 11025, 2, 22050}},
        {0x9, {2, 8, 22050, 2, 44100}},    {0xB, {2, 16, 22050, 4, 88200}},
        {0xC, {1, 8, 8000, 1, 8000}},      {0x1006, {1, 16, 11025, 2, 22050}},
        {0x0FFE, {1, 16, 8000, 2, 16000}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bits);
        const RecordFormat f = record_format_of(r.bits);
        EXPECT_EQ(f.channels, r.want.channels);
        EXPECT_EQ(f.bits, r.want.bits);
        EXPECT_EQ(f.rate, r.want.rate);
        EXPECT_EQ(f.block_align, r.want.block_align);
        EXPECT_EQ(f.bytes_per_second, r.want.bytes_per_second);
    }
}

}  // namespace
}  // namespace mv::hidden
