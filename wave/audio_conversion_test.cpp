// The conversion against an independent G.711 codec and against the sample
// picks written out from their definition.
#include "wave/audio_conversion.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <vector>

using namespace mv::wave;

namespace {

// ceil(k * rate / 8000) and floor(k * 8000 / 11025), in integers.
std::size_t down_pick(std::size_t k, DWORD rate) {
    // Adding 7999 turns the truncating division into a ceiling without moving exact results: k = 1
    // at 11025 Hz gives 19024 / 8000 = 2, and k = 320 gives exactly 441.
    return (k * rate + 7999) / 8000;
}
std::size_t up_pick(std::size_t k) {
    // Integer division is already the floor here: k = 440 gives 3520000 / 11025 = 319.
    return k * 8000 / 11025;
}

TEST(AudioConversion, MulawAgreesWithSpandspForEveryValueAndCode) {
    // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
    for (int v = -32768; v <= 32767; ++v)
        ASSERT_EQ(encode_sample(static_cast<std::int16_t>(v)), linear_to_ulaw(v)) << v;
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<std::uint8_t>(c);
        ASSERT_EQ(decode_sample(code), ulaw_to_linear(code)) << c;
        // The 8-bit decoder shifts the magnitude first and applies the sign afterwards, so the
        // expected value must do the same. For magnitude 8 that gives 128 - 0 = 128, whereas
        // shifting -8 right by 8 would give -1 and so 127.
        const int magnitude =
            ulaw_to_linear(code) < 0 ? -ulaw_to_linear(code) : ulaw_to_linear(code);
        ASSERT_EQ(decode_sample8(code),
                  (c & 0x80) ? 128 + (magnitude >> 8) : 128 - (magnitude >> 8))
            << c;
    }
    // The index is the code minus 0x80, so the loudest positive code comes first and 0xFF, which
    // is zero, comes last. Neighbours at the loud end lie 1024 apart, at the quiet end 8.
    EXPECT_EQ(kMulawMagnitudes[0], 32124);
    EXPECT_EQ(kMulawMagnitudes[1], 31100);
    EXPECT_EQ(kMulawMagnitudes[126], 8);
    EXPECT_EQ(kMulawMagnitudes[127], 0);
}

// The header fills both tables in one accumulator loop; here each entry is compared with its own
// direct formula, so a drift in the accumulator shows at the index where it begins.
TEST(AudioConversion, RateTablesAreTheCeilingAndFloorPicks) {
    for (std::size_t j = 0; j < 320; ++j) ASSERT_EQ(kRateTables.down[j], down_pick(j, 11025)) << j;
    for (std::size_t i = 0; i < 441; ++i) ASSERT_EQ(kRateTables.up[i], up_pick(i)) << i;
    // Worked by hand: 1 * 1.378 rounds up to 2, 319 * 1.378 = 439.6 rounds up to 440, and 440 /
    // 1.378 = 319.3 rounds down to 319. Each table thus ends on the last sample of the other
    // side's block.
    EXPECT_EQ(kRateTables.down[1], 2);
    EXPECT_EQ(kRateTables.down[319], 440);
    EXPECT_EQ(kRateTables.up[440], 319);
}

TEST(AudioConversion, EdgeValuesOfTheEncoderAndOfEachClientForm) {
    // Zero encodes to the same byte as kMulawSilence. The extremes are clipped to the loudest
    // codes, which is why -32768 and -32767 share 0x00.
    EXPECT_EQ(encode_sample(0), 0xFF);
    EXPECT_EQ(encode_sample(32767), 0x80);
    EXPECT_EQ(encode_sample(-32768), 0x00);
    EXPECT_EQ(encode_sample(-32767), 0x00);

    // Each case is one client frame that must become one device byte. In the stereo rows 0xC0 and
    // 0x80 average to 160, which is 32 above the midpoint; 10000 and -10000 cancel to 0; and 1000
    // with 2000 averages to 1500 before the sign changes.
    struct Case {
        const char* what;
        ClientFormat format;
        std::vector<std::uint8_t> frame;
        // Mostly written through encode_sample, so these rows check the sample arithmetic before
        // the encoder; the encoder itself is checked against spandsp above.
        std::uint8_t device;
    } cases[] = {
        {"16-bit +1000 goes as -1000",
         {kFormatPcm, 1, 8000, 2},
         {0xE8, 0x03},
         encode_sample(-1000)},
        {"16-bit -32768 negated in 16 bits",
         {kFormatPcm, 1, 8000, 2},
         {0x00, 0x80},
         encode_sample(-32768)},
        {"8-bit 0x80 is silence", {kFormatPcm, 1, 8000, 1}, {0x80}, 0xFF},
        {"8-bit is not negated", {kFormatPcm, 1, 8000, 1}, {0xC0}, encode_sample(64 * 256)},
        {"stereo 8-bit averages", {kFormatPcm, 2, 8000, 2}, {0xC0, 0x80}, encode_sample(32 * 256)},
        {"stereo 16-bit averages, then negates",
         {kFormatPcm, 2, 8000, 4},
         {0x10, 0x27, 0xF0, 0xD8},
         encode_sample(0)},
        {"stereo 16-bit", {kFormatPcm, 2, 8000, 4}, {0xE8, 0x03, 0xD0, 0x07}, encode_sample(-1500)},
        {"mu-law is copied", {kFormatMulaw, 1, 8000, 1}, {0x37}, 0x37},
        {"A-law is XOR 0x2A", {kFormatAlaw, 1, 8000, 1}, {0x37}, 0x37 ^ 0x2A},
        {"the tone rate is 8 kHz",
         {kFormatPcm, 1, kToneRate, 2},
         {0xE8, 0x03},
         encode_sample(-1000)},
    };
    for (const Case& c : cases) {
        std::uint8_t out = 0;
        to_device(c.format, &out, 1, c.frame.data(), c.frame.size(), false);
        EXPECT_EQ(out, c.device) << c.what;
    }
}

// The XOR with a fixed value is its own inverse, so playing and then recording must return all 256
// byte values.
TEST(AudioConversion, AlawPassesBothWaysUnchanged) {
    const ClientFormat alaw{kFormatAlaw, 1, 8000, 1};
    std::vector<std::uint8_t> bytes(256), device(256), back(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    to_device(alaw, device.data(), 256, bytes.data(), 256, false);
    EXPECT_EQ(from_device(alaw, back.data(), 256, device.data(), 256), 256u);
    EXPECT_EQ(back, bytes);
    // The round trip alone would also pass if both directions merely copied, so this shows that
    // the XOR is really applied.
    EXPECT_EQ(device[0], 0x2A);
}

// Client frames at 11025 and 22050 Hz: device byte k comes from frame
// ceil(k * rate / 8000).
TEST(AudioConversion, PlaybackPicksFramesAtTheClientRate) {
    for (DWORD rate : {11025u, 22050u}) {
        for (WORD channels : {1, 2}) {
            const ClientFormat f{kFormatPcm, channels, rate, static_cast<WORD>(2 * channels)};
            // Three full blocks and a part of a fourth, so that the step from one table block to
            // the next is exercised at both rates.
            const std::size_t frames = 3 * 441 + 17;
            std::vector<std::uint8_t> pcm(frames * f.block_align);
            for (std::size_t i = 0; i < frames; ++i) {
                for (WORD c = 0; c < channels; ++c) {
                    // The subtraction is done in an unsigned type and wraps for remainders below
                    // 30000; the cast to 16 bits brings back the intended range of -30000 to
                    // 29999. The offset of 5003 makes the two channels differ, so a converter that
                    // read only one of them would be caught.
                    const auto v = static_cast<std::int16_t>((i * 977 + c * 5003) % 60000 - 30000);
                    pcm[i * f.block_align + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
                    pcm[i * f.block_align + 2 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
                }
            }
            // The length is rounded down, which keeps the last pick inside the buffer: at 11025 Hz
            // 1340 frames give 972 bytes, and byte 971 comes from frame 1339. The ASSERT_LT below
            // checks this for every byte.
            const DWORD n = playback_length(f, static_cast<DWORD>(pcm.size()));
            std::vector<std::uint8_t> out(n);
            to_device(f, out.data(), n, pcm.data(), pcm.size(), false);
            for (std::size_t k = 0; k < n; ++k) {
                // The expected frame comes from one unbroken formula over the whole buffer,
                // without tables or blocks, so it also checks the block arithmetic in to_device.
                const std::size_t frame = down_pick(k, rate);
                ASSERT_LT(frame, frames) << rate;
                // An int holds the sum of two 16-bit samples without overflow.
                int sum = 0;
                for (WORD c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(pcm[frame * f.block_align + 2 * c] |
                                                     (pcm[frame * f.block_align + 2 * c + 1] << 8));
                // The right shift rounds negative odd sums down, as device_byte does; a division
                // by 2 would round towards zero and could differ by one.
                const int value = channels == 2 ? sum >> 1 : sum;
                ASSERT_EQ(out[k], linear_to_ulaw(static_cast<std::int16_t>(-value)))
                    << rate << " channels " << channels << " byte " << k;
            }
        }
    }
}

TEST(AudioConversion, FourHundredFortyOneFramesGiveThreeHundredTwentyBytes) {
    const ClientFormat f{kFormatPcm, 1, 11025, 1};
    EXPECT_EQ(playback_length(f, 441), 320u);
    std::vector<std::uint8_t> pcm(441);
    // Each byte carries its frame number modulo 256, so the output reveals which frame was picked.
    for (int i = 0; i < 441; ++i) pcm[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> out(320);
    to_device(f, out.data(), 320, pcm.data(), pcm.size(), false);
    // The ceilings of 0, 1.378, 2.756 and 4.134; frames 1 and 4 are skipped.
    const int first[] = {0, 2, 3, 5};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[k], encode_sample(static_cast<std::int16_t>((first[k] - 128) * 256)));
    // The last device byte takes frame 440, the final one of the block, whose stored value is 440
    // - 256 = 184.
    EXPECT_EQ(out[319], encode_sample(static_cast<std::int16_t>((440 % 256 - 128) * 256)));
}

TEST(AudioConversion, RecordingExpandsEightKilohertzToTheClientRate) {
    // Four device blocks of 320 bytes, enough for the longer outputs below to stay within the
    // source.
    std::vector<std::uint8_t> source(320 * 4);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>((i * 37) & 0xFF);
    // 320 bytes give 441 samples at 11025 Hz; 121 of them are picked twice.
    {
        const ClientFormat f{kFormatPcm, 1, 11025, 1};
        std::vector<std::uint8_t> out(441);
        ASSERT_EQ(from_device(f, out.data(), out.size(), source.data(), 320), 441u);
        // Counts how often each device byte is used. If none is skipped, 441 samples from 320
        // bytes leave 441 - 320 = 121 bytes used twice and 199 used once.
        std::vector<int> picks(320);
        for (std::size_t k = 0; k < 441; ++k) {
            ASSERT_EQ(out[k], decode_sample8(source[up_pick(k)])) << k;
            ++picks[up_pick(k)];
        }
        int twice = 0;
        for (int p : picks) twice += p == 2;
        EXPECT_EQ(twice, 121);
        // The up table begins 0, 0, 1, 2, 2, 3, which gives these first three counts.
        EXPECT_EQ(picks[0], 2);
        EXPECT_EQ(picks[1], 1);
        EXPECT_EQ(picks[2], 2);
    }
    // Longer outputs go on block after block; 16-bit gives whole samples.
    for (WORD align : {1, 2}) {
        const ClientFormat f{kFormatPcm, 1, 11025, align};
        // An odd size on purpose: 8-bit fills all 1001 bytes, while 16-bit holds 500 whole samples
        // and leaves the last byte alone. Both pass the first block boundary at sample 441.
        std::vector<std::uint8_t> out(1001);
        const std::size_t n = from_device(f, out.data(), out.size(), source.data(), source.size());
        EXPECT_EQ(n, align == 2 ? 1000u : 1001u);
        for (std::size_t k = 0; k < n / align; ++k) {
            // Sample 441 must read source byte 320, the start of the second block.
            const std::uint8_t code = source[320 * (k / 441) + up_pick(k % 441)];
            if (align == 1)
                ASSERT_EQ(out[k], decode_sample8(code)) << k;
            else
                ASSERT_EQ(static_cast<std::int16_t>(out[2 * k] | (out[2 * k + 1] << 8)),
                          ulaw_to_linear(code))
                    << k;
        }
    }
    // 8 kHz: one source byte per sample; mu-law is copied.
    const ClientFormat pcm16{kFormatPcm, 1, 8000, 2};
    // Seven bytes hold three 16-bit samples, so six are reported.
    std::vector<std::uint8_t> out(7);
    EXPECT_EQ(from_device(pcm16, out.data(), 7, source.data(), source.size()), 6u);
    // Bytes 2 and 3 are the second sample, low byte first, and come from the second source byte.
    EXPECT_EQ(static_cast<std::int16_t>(out[2] | (out[3] << 8)), ulaw_to_linear(source[1]));
    const ClientFormat mulaw{kFormatMulaw, 1, 8000, 1};
    EXPECT_EQ(from_device(mulaw, out.data(), 3, source.data(), source.size()), 3u);
    EXPECT_EQ(out[2], source[2]);
}

TEST(AudioConversion, SamplesTheSourceDoesNotHoldAreSilence) {
    // Three frames of a buffer that plays as the minimum of 10 device bytes.
    const ClientFormat f{kFormatPcm, 1, 8000, 1};
    const std::uint8_t frames[] = {0xC0, 0xC0, 0xC0};
    EXPECT_EQ(playback_length(f, 3), 10u);
    // The fill value differs from both expected results, so a byte that to_device left unwritten
    // would fail the checks.
    std::vector<std::uint8_t> out(10, 0x11);
    to_device(f, out.data(), out.size(), frames, sizeof frames, false);
    // 0xC0 lies 64 above the midpoint of 128; the seven bytes after these three have no frame
    // behind them.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], encode_sample(64 * 256));
    for (int k = 3; k < 10; ++k) EXPECT_EQ(out[k], 0xFF);
    // A held stream plays silence and never reads its source.
    to_device(f, out.data(), out.size(), nullptr, 0, true);
    for (std::uint8_t b : out) EXPECT_EQ(b, 0xFF);
    // Recording beyond what was read gives silence too.
    const ClientFormat r{kFormatPcm, 1, 11025, 1};
    // At 11025 Hz output sample 49 would need device byte 35, but the source holds only byte 0.
    std::vector<std::uint8_t> rec(50, 0);
    const std::uint8_t read[] = {0x00};
    from_device(r, rec.data(), rec.size(), read, 1);
    EXPECT_EQ(rec[0], decode_sample8(0x00));
    // Silence in unsigned 8-bit PCM is 128, not 0, so the zeros the buffer started with would not
    // pass.
    EXPECT_EQ(rec[49], decode_sample8(0xFF));
}

TEST(AudioConversion, FormatCheckCodes) {
    // The last six rows are refused in both directions, each for one reason: A-law away from 8000
    // Hz, a block align that does not fit mu-law, an unsupported rate, three channels, a mono
    // block align of 4, and an unknown tag.
    struct Case {
        ClientFormat f;
        LONG playback;
        // Differs from playback where the format is stereo, runs at 22050 Hz or is mu-law at the
        // tone rate; recording answers 0 for these.
        LONG recording;
    } cases[] = {
        {{kFormatPcm, 1, 8000, 1}, -1, -1},
        {{kFormatPcm, 1, 8000, 2}, -2, -2},
        {{kFormatPcm, 2, 8000, 2}, -3, 0},
        {{kFormatPcm, 2, 8000, 4}, -4, 0},
        {{kFormatAlaw, 1, 8000, 1}, -1, -1},
        {{kFormatMulaw, 1, 8000, 1}, -1, -1},
        {{kFormatPcm, 1, kToneRate, 2}, -2, -2},
        {{kFormatPcm, 2, kToneRate, 4}, -4, 0},
        {{kFormatMulaw, 1, kToneRate, 1}, -1, 0},
        {{kFormatPcm, 1, 11025, 1}, 0x1, 0x1},
        {{kFormatPcm, 1, 11025, 2}, 0x4, 0x4},
        {{kFormatPcm, 2, 11025, 2}, 0x2, 0},
        {{kFormatPcm, 2, 11025, 4}, 0x8, 0},
        {{kFormatPcm, 1, 22050, 1}, 0x10, 0},
        {{kFormatPcm, 1, 22050, 2}, 0x40, 0},
        {{kFormatPcm, 2, 22050, 2}, 0x20, 0},
        {{kFormatPcm, 2, 22050, 4}, 0x80, 0},
        {{kFormatAlaw, 1, 11025, 1}, 0, 0},
        {{kFormatMulaw, 1, 8000, 2}, 0, 0},
        {{kFormatPcm, 1, 44100, 2}, 0, 0},
        {{kFormatPcm, 3, 8000, 3}, 0, 0},
        {{kFormatPcm, 1, 8000, 4}, 0, 0},
        {{2, 1, 8000, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_format(c.f, true), c.playback)
            << c.f.tag << " " << c.f.channels << " " << c.f.rate << " " << c.f.block_align;
        EXPECT_EQ(check_format(c.f, false), c.recording)
            << c.f.tag << " " << c.f.channels << " " << c.f.rate << " " << c.f.block_align;
    }
}

TEST(AudioConversion, LengthsOfPlaybackAndRecording) {
    struct Case {
        ClientFormat f;
        DWORD length;
        DWORD playback;
        // A 0 here leaves the recording check out for that row, as for the stereo and 22050 Hz
        // formats that recording does not take.
        DWORD read;
    } cases[] = {
        {{kFormatPcm, 1, 8000, 1}, 800, 800, 800},
        {{kFormatPcm, 1, 8000, 2}, 800, 400, 400},
        {{kFormatPcm, 2, 8000, 4}, 800, 200, 0},
        {{kFormatPcm, 1, 11025, 1}, 100, 72, 73},
        {{kFormatPcm, 1, 11025, 2}, 882, 320, 321},
        {{kFormatPcm, 2, 11025, 4}, 1764, 320, 0},
        {{kFormatPcm, 1, 22050, 1}, 441, 160, 0},
        {{kFormatPcm, 2, 22050, 4}, 1764 * 2, 320, 0},
        {{kFormatPcm, 1, 8000, 1}, 4, 10, 4},
        {{kFormatPcm, 1, 11025, 1}, 0xFFFFFFFFu, static_cast<DWORD>(0xFFFFFFFFull * 320 / 441), 0},
    };
    // The shortest row plays as the minimum of 10 bytes yet reads only its 4, since the minimum
    // applies to playback alone. The row with the largest length passes only if the product is
    // formed in 64 bits.
    for (const Case& c : cases) {
        EXPECT_EQ(playback_length(c.f, c.length), c.playback) << c.f.rate << " " << c.length;
        if (c.read) {
            EXPECT_EQ(recording_read_length(c.f, c.length), c.read) << c.f.rate;
        }
    }
    // A 100-byte buffer at 11025 Hz reads 73 bytes and is returned with up to 100.
    const ClientFormat f{kFormatPcm, 1, 11025, 1};
    // 73 * 441 / 320 is 100 after rounding down, just filling the buffer.
    EXPECT_EQ(recorded_length(f, 73, 100), 100u);
    // A short read returns less: 40 * 441 / 320 = 55.
    EXPECT_EQ(recorded_length(f, 40, 100), 55u);
    // At 8 kHz each device byte becomes one 16-bit sample, so 40 give 80.
    EXPECT_EQ(recorded_length({kFormatPcm, 1, 8000, 2}, 40, 100), 80u);
}

TEST(AudioConversion, FormatTraceNamesTheShape) {
    EXPECT_EQ(format_trace_text("|--> OPEN", 0, {kFormatPcm, 2, 11025, 4}, "Success !"),
              " |--> OPEN(0) 11025,stereo,16bit: Success !");
    EXPECT_EQ(format_trace_text("|--> OPEN", 1, {kFormatPcm, 2, 8000, 2}, "BADFORMAT"),
              " |--> OPEN(1) 8000,stereo,8bit: BADFORMAT");
    EXPECT_EQ(format_trace_text("|<-- OPEN", 2, {kFormatPcm, 1, 8000, 2}, "FORMAT OK"),
              " |<-- OPEN(2) 8000,mono,16bit: FORMAT OK");
    // The mu-law format is reported only by its shape, so its trace reads like that of 8-bit PCM.
    EXPECT_EQ(format_trace_text("|<-- OPEN", 3, {kFormatMulaw, 1, 8000, 1}, "x"),
              " |<-- OPEN(3) 8000,mono,8bit: x");
}

}  // namespace
