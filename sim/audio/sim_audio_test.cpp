// WAV files of the simulated adapters, and the DTMF pairs of their tone
// generators as an independent receiver hears them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing/spandsp_oracle.h"
#include "sim/audio/tones.h"
#include "sim/audio/wav_file.h"

namespace {

using mv::sim::audio::make_wav;
using mv::sim::audio::parse_wav;

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(WavFile, SamplesComeBackAsWritten) {
    std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
    auto file = make_wav(samples);
    // A header of 44 bytes, then two bytes for each of the six samples.
    EXPECT_EQ(file.size(), 44u + 12u);
    auto r = parse_wav(file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.samples, samples);
    // A chunk before the format and an odd-length one are stepped over.
    std::vector<std::uint8_t> with_list(file.begin(), file.begin() + 12);
    // The chunk claims 3 bytes and carries a fourth as padding, so the parser has to advance 8 + 3
    // + 1 = 12 bytes to land on the fmt chunk.
    for (std::uint8_t b :
         std::initializer_list<std::uint8_t>{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0})
        with_list.push_back(b);
    with_list.insert(with_list.end(), file.begin() + 12, file.end());
    // The RIFF size has to grow with the file, which is now 68 bytes, so 60. The old value 48
    // would end the walk at byte 56, just where the samples begin, and leave none. Patching one
    // byte is enough because the size stays below 256.
    with_list[4] = static_cast<std::uint8_t>(with_list.size() - 8);
    r = parse_wav(with_list);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.samples, samples);
}

TEST(WavFile, MalformedFilesAreRefusedWithTheirReason) {
    auto good = make_wav(std::vector<std::int16_t>(100, 7));
    // Gives a copy of the good file with the bytes from offset `at` overwritten, so that a case
    // breaks one field: 22 is the channel count, 24 the rate, 34 the bits per sample, 16 the fmt
    // length and 12 the first chunk's name.
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        auto f = good;
        std::size_t i = at;
        for (std::uint8_t b : bytes) f[i++] = b;
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a RIFF WAVE file"},
        {"text", bytes_of("hello, this is no sound at all"), "not a RIFF WAVE file"},
        {"stereo", with(22, {2}), "not 16-bit mono PCM at 8000 samples per second"},
        {"44.1 kHz", with(24, {0x44, 0xAC}), "not 16-bit mono PCM at 8000 samples per second"},
        {"8-bit", with(34, {8}), "not 16-bit mono PCM at 8000 samples per second"},
        {"short fmt", with(16, {8}), "the fmt chunk is shorter than 16 bytes"},
        {"no data", std::vector<std::uint8_t>(good.begin(), good.begin() + 36), "no data chunk"},
        {"data first", with(12, {'d', 'a', 't', 'a'}), "the data chunk comes before the fmt chunk"},
    };
    for (const Case& c : cases) {
        auto r = parse_wav(c.file);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.reason) << c.name;
    }
    // A data chunk that says more than the file holds gives what is there.
    auto cut = std::vector<std::uint8_t>(good.begin(), good.begin() + 44 + 51);
    // Of the 200 sample bytes 51 are left: 25 whole samples, and the odd byte is dropped.
    auto r = parse_wav(cut);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.samples.size(), 25u);
}

TEST(Tones, EveryGeneratorCodeIsHeardAsItsDigit) {
    std::vector<std::int16_t> signal;
    for (int code = 0; code < 16; ++code) {
        auto tone = mv::sim::audio::dtmf_tone(code, 70);
        EXPECT_EQ(tone.size(), 560u);
        signal.insert(signal.end(), tone.begin(), tone.end());
        // Silence as long as the tone parts one digit from the next for the receiver.
        signal.insert(signal.end(), 560, 0);
    }
    EXPECT_TRUE(mv::sim::audio::dtmf_tone(16, 70).empty());
    EXPECT_EQ(mv::testing::spandsp_dtmf(signal), "0123456789*#ABCD");
}

}  // namespace
