// Tones and caller ID the library makes toward the telephone set, heard by
// an independent receiver (Debian's spandsp): the presets' frequencies and
// cadences, the mixer's saturation and limits, the caller-ID messages and
// their FSK signal, the tone codes of DTMF caller ID, and the mu-law bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/spandsp_oracle.h"
#include "usb/caller_id_signal.h"
#include "usb/mu_law.h"
#include "usb/tone_mixer.h"

namespace {

using namespace mv::kdxusb;

std::vector<std::int16_t> mix(ToneMixer& m, std::size_t samples) {
    std::vector<std::int16_t> out(samples);
    m.fill(out);
    return out;
}

TEST(ToneMixer, PresetsSoundTheirFrequenciesWithTheirCadences) {
    struct Case {
        int command, data;
        std::vector<float> hertz;
        std::size_t on, off;  // samples; off 0: continuous
    } cases[] = {
        {12, 0, {350, 440}, 16000, 0},
        {28, 0, {440, 480}, 16000, 32000},
        {44, 0, {480, 620}, 4000, 4000},
        {60, 0, {480, 620}, 2000, 2000},
        {76, 0, {1000}, 80, 8000},
        {108, 0, {1000}, 16000, 0},
        {108, 2, {1400, 2060, 2450, 2600}, 800, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command * 10 + c.data);
        ToneMixer m;
        ASSERT_TRUE(m.load_preset(c.command, c.data));
        auto s = mix(m, c.on + c.off + c.on);
        const std::size_t window = std::min<std::size_t>(c.on, 400);
        const float quiet = mv::testing::spandsp_power(s, 0, window, 3300);
        for (float hz : c.hertz)
            EXPECT_GT(mv::testing::spandsp_power(s, 0, window, hz), 20 * (quiet + 1)) << hz;
        if (c.off == 0) continue;
        // Silent in the off time, sounding again after it.
        EXPECT_EQ(s[c.on], 0);
        EXPECT_EQ(s[c.on + c.off - 1], 0);
        EXPECT_NE(s[c.on - 1] | s[c.on - 2], 0);
        EXPECT_GT(mv::testing::spandsp_power(s, c.on + c.off, window, c.hertz[0]),
                  20 * (quiet + 1));
    }
    // Once: 0.7 s of 1 kHz; the alerting signal, 80 ms.
    for (auto [data, length] : {std::pair{1, 5600}, std::pair{3, 640}}) {
        ToneMixer m;
        ASSERT_TRUE(m.load_preset(108, data));
        auto s = mix(m, static_cast<std::size_t>(length) + 2000);
        EXPECT_NE(s[static_cast<std::size_t>(length) - 2] | s[static_cast<std::size_t>(length) - 3],
                  0);
        for (std::size_t i = static_cast<std::size_t>(length); i < s.size(); ++i)
            ASSERT_EQ(s[i], 0);
    }
    ToneMixer m;
    EXPECT_FALSE(m.load_preset(108, 4));
    EXPECT_FALSE(m.load_preset(13, 0));
    EXPECT_EQ(m.active(), 0);
}

TEST(ToneMixer, ItemsLoadWithTheirLengthsAndLimits) {
    ToneMixer m;
    // 1 kHz at full level, continuous: a full-scale tone whose period is
    // exactly eight samples.
    ToneItem full{1000, 65535, 100, 0};
    ASSERT_EQ(m.load({&full, 1}), 0);
    auto s = mix(m, 8000);
    EXPECT_GE(*std::max_element(s.begin(), s.end()), 32700);
    for (std::size_t i = 8; i < s.size(); ++i) ASSERT_EQ(s[i], s[i - 8]);
    // Once for 250 ms: 2000 samples of tone, then silence while it runs on.
    ToneItem once{700, 20000, 250, -1};
    ASSERT_EQ(m.load({&once, 1}), 0);
    s = mix(m, 6000);
    EXPECT_NE(s[1998] | s[1999], 0);
    EXPECT_TRUE(std::all_of(s.begin() + 2000, s.end(), [](std::int16_t v) { return v == 0; }));
    // Two at full level, same frequency and phase: the sum saturates.
    ToneItem two[2] = {{500, 65535, 100, 0}, {500, 65535, 100, 0}};
    ASSERT_EQ(m.load(two), 0);
    s = mix(m, 800);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
    // Nine: refused, and silence.
    std::vector<ToneItem> nine(9, full);
    EXPECT_EQ(m.load(nine), -2);
    EXPECT_EQ(m.active(), 0);
    s = mix(m, 100);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(m.load({}), 0);
    EXPECT_EQ(m.active(), 0);
}

CidRecord record(int mode, const char* number, const char* name, std::uint8_t flags) {
    CidRecord r{};
    r.mode = static_cast<std::uint8_t>(mode);
    std::memcpy(r.date, "12251330", 8);
    std::memcpy(r.number, number, std::min(std::strlen(number), sizeof r.number));
    r.number_length = static_cast<std::uint8_t>(std::strlen(number));
    std::memcpy(r.name, name, std::min(std::strlen(name), sizeof r.name));
    r.name_length = static_cast<std::uint8_t>(std::strlen(name));
    r.flags = flags;
    r.level = 16000;
    return r;
}

TEST(CallerIdMessage, SingleAndMultipleDataMessages) {
    using namespace cid_flag;
    // SDMF for a seven-digit number.
    auto m = cid_message(record(0, "5551234", "JOHN", kName | kNumber | kDate | kRing));
    std::vector<std::uint8_t> want = {0x04, 15};
    for (char c : std::string("122513305551234")) want.push_back(static_cast<std::uint8_t>(c));
    std::uint8_t sum = 0;
    for (auto b : want) sum = static_cast<std::uint8_t>(sum + b);
    want.push_back(static_cast<std::uint8_t>(-sum));
    EXPECT_EQ(m, want);
    // MDMF, private: the date and the two absence parameters.
    m = cid_message(record(1, "5551234", "JOHN", kName | kNumber | kDate | kPrivate | kRing));
    want = {0x80, 16, 1, 8};
    for (char c : std::string("12251330")) want.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : std::initializer_list<std::uint8_t>{4, 1, 'P', 8, 1, 'P'})
        want.push_back(b);
    sum = 0;
    for (auto b : want) sum = static_cast<std::uint8_t>(sum + b);
    want.push_back(static_cast<std::uint8_t>(-sum));
    EXPECT_EQ(m, want);
    // Out of area, and private over it.
    m = cid_message(record(1, "1", "", kNumber | kOutOfArea));
    EXPECT_EQ(m, (std::vector<std::uint8_t>{
                     0x80, 6, 4, 1, 'O', 8, 1, 'O',
                     static_cast<std::uint8_t>(-(0x80 + 6 + 4 + 1 + 'O' + 8 + 1 + 'O'))}));
    // The visual message lamp.
    CidRecord lamp{};
    lamp.mode = 1;
    lamp.message_waiting = 0xFF;
    lamp.flags = kMessageWaiting;
    EXPECT_EQ(cid_message(lamp), (std::vector<std::uint8_t>{0x80, 0x03, 0x0B, 0x01, 0xFF, 0x72}));
    // Lengths beyond their fields are cut to them.
    CidRecord big = record(1, "", "", kNumber | kName);
    std::memset(big.number, '7', sizeof big.number);
    std::memset(big.name, 'N', sizeof big.name);
    big.number_length = big.name_length = 200;
    m = cid_message(big);
    EXPECT_EQ(m.size(), 2u + 52u + 52u + 1u);
    EXPECT_EQ(m[1], 104);
}

TEST(CallerIdSignal, TheFskSignalDecodesToTheMessage) {
    SineTable sine;
    for (int mode : {0, 1}) {
        auto m = cid_message(record(mode, "5551234", "JOHN SMITH",
                                    cid_flag::kName | cid_flag::kNumber | cid_flag::kDate));
        auto signal = fsk_signal(m, 16000, sine);
        // 30 seizure bytes and the message, 10 bits each of 20/3 samples,
        // and 1200 samples of mark.
        const std::size_t bits = (30 + m.size()) * 10;
        EXPECT_EQ(signal.size(), 1200 + bits / 3 * 20 +
                                     (bits % 3 == 1   ? 7
                                      : bits % 3 == 2 ? 13
                                                      : 0));
        auto got = mv::testing::spandsp_caller_id(signal);
        ASSERT_EQ(got.size(), 1u) << mode;
        std::vector<std::uint8_t> without_checksum(m.begin(), m.end() - 1);
        EXPECT_EQ(got[0], without_checksum) << mode;
    }
}

TEST(CallerIdSignal, DtmfCallerIdCodes) {
    using namespace cid_flag;
    constexpr int A = 12, B = 13, C = 14, D = 15, Star = 10, Hash = 11;
    struct Case {
        int mode;
        const char* number;
        std::uint8_t flags;
        std::vector<int> codes;
    } cases[] = {
        {3, "123", kNumber, {A, 1, 2, 3, Hash}},
        {2, "123", kNumber, {D, 1, 2, 3, C}},
        {2, "", kOutOfArea, {B, 0, 0, C}},
        {3, "", kOutOfArea | kPrivate, {D, 3, Hash}},  // out of area is tested first
        {2, "", kPrivate, {B, 1, 0, C}},
        {3, "", kPrivate, {D, 1, Hash}},
        // Only digits, '*', '#' and A-D; nothing else is sent.
        {3, "5-5x*#AD", kNumber, {A, 5, 5, Star, Hash, A, D, Hash}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dtmf_caller_id_codes(record(c.mode, c.number, "", c.flags)), c.codes) << c.number;
    // The number length, not the zeros after it, says what is sent.
    CidRecord r = record(3, "98765", "", kNumber);
    r.number_length = 2;
    EXPECT_EQ(dtmf_caller_id_codes(r), (std::vector<int>{A, 9, 8, Hash}));
}

TEST(MuLaw, EveryByteAsG711Gives) {
    for (int v = -32768; v <= 32767; ++v)
        ASSERT_EQ(mu_law_encode(static_cast<std::int16_t>(v)), mv::testing::spandsp_mu_law(v)) << v;
    EXPECT_EQ(mu_law_magnitude(mu_law_encode(0)), 0);
    EXPECT_TRUE(mu_law_positive(mu_law_encode(1000)));
    EXPECT_FALSE(mu_law_positive(mu_law_encode(-1000)));
    EXPECT_EQ(mu_law_magnitude(mu_law_encode(32700)), 0x7F);
}

}  // namespace
