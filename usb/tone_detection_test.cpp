// The spectral detectors of the line audio, in virtual time: the spectrum
// against a direct transform, the bin test, the thresholds, the fixed
// detectors and the tone monitor, on signals Debian's spandsp makes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "platform/testing/spandsp_oracle.h"
#include "usb/spectrum.h"
#include "usb/tone_detectors.h"

namespace {

using namespace mv::kdxusb;
using mv::testing::silence;

std::vector<std::int16_t> tones(int f1, int f2, int level, int on_ms, int off_ms, int total_ms) {
    return mv::testing::spandsp_tones(f1, f2, level, on_ms, off_ms, total_ms);
}

std::vector<std::int16_t> operator+(std::vector<std::int16_t> a,
                                    const std::vector<std::int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Raised {
    int code, data;
    int frame;  // the frame (from 1) that raised it
    MonitorReport block;
};

struct Host : DetectorHost {
    std::vector<Raised> raised;
    int frame = 0;
    bool stop = false;
    bool stopping() override { return stop; }
    std::uint32_t tick_count() override { return static_cast<std::uint32_t>(frame * 64); }
    void raise(int code, int data, const MonitorReport* block) override {
        raised.push_back({code, data, frame, block ? *block : MonitorReport{}});
    }
};

// Runs the samples through the detectors, 512 at a time.
void run(ToneDetectors& d, Host& h, const std::vector<std::int16_t>& s) {
    SpectrumAnalyser a;
    Spectrum p;
    for (std::size_t at = 0; at + kFrameSamples <= s.size(); at += kFrameSamples) {
        ++h.frame;
        a.compute(s.data() + at, p);
        d.frame(p, h);
    }
}

TEST(Spectrum, BinsAreTheSquaredMagnitudesOfTheTransform) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    std::vector<std::vector<std::int16_t>> signals = {tones(1000, 0, -10, 100, 0, 64),
                                                      tones(437, 2100, -13, 100, 0, 64)};
    std::vector<std::int16_t> white(512);
    for (auto& v : white) v = static_cast<std::int16_t>(noise(random));
    signals.push_back(white);
    std::vector<std::int16_t> extremes(512);
    for (std::size_t i = 0; i < 512; ++i) extremes[i] = i % 2 ? -32768 : 32767;
    signals.push_back(extremes);
    SpectrumAnalyser a;
    for (const auto& s : signals) {
        Spectrum p;
        a.compute(s.data(), p);
        for (int k = 0; k < kSpectrumBins; ++k) {
            std::complex<double> x = 0, x256 = 0;
            for (int n = 0; n < 512; ++n) {
                x += static_cast<double>(s[n]) * std::polar(1.0, -2.0 * M_PI * k * n / 512);
                if (k == 0) x256 += static_cast<double>(s[n]) * (n % 2 ? -1.0 : 1.0);
            }
            const double want =
                k == 0 ? x.real() * x.real() + x256.real() * x256.real() : std::norm(x);
            ASSERT_NEAR(p[k], want, 1e-5 * want + 1e3) << "bin " << k;
        }
    }
    // Frequencies and bins.
    EXPECT_EQ(frequency_to_bin(425), 27);
    EXPECT_EQ(frequency_to_bin(1777), 113);
    EXPECT_EQ(frequency_to_bin(5000), 256);
    EXPECT_FLOAT_EQ(bin_to_frequency(134), 2093.75f);
    EXPECT_FLOAT_EQ(bin_to_frequency(300), 4000.0f);
}

TEST(ToneDetectors, ABinTestPastTheSpectrumFindsNoTone) {
    Spectrum p{};
    p[254] = p[255] = 1e12f;
    const int near_top[] = {254};
    EXPECT_TRUE(tone_present(p, near_top));
    const int top[] = {frequency_to_bin(3990)};  // 255: its neighbour is past the end
    EXPECT_FALSE(tone_present(p, top));
    const int none[] = {0, 0, 0};
    EXPECT_FALSE(tone_present(p, none));
    Spectrum quiet{};
    EXPECT_FALSE(tone_present(quiet, near_top));
}

TEST(ToneDetectors, ThresholdsAndTheirValues) {
    ToneDetectors d;
    long v = 0;
    ASSERT_EQ(d.get_threshold(kSilenceThreshold, &v), 0);
    EXPECT_EQ(v, 1153);
    ASSERT_EQ(d.get_threshold(kToneLevelThreshold, &v), 0);
    EXPECT_EQ(v, 9138);
    for (long value : {1153L, 9138L, 0L, 20000L, 32760L}) {
        ASSERT_EQ(d.set_threshold(kSilenceThreshold, value), 0);
        ASSERT_EQ(d.get_threshold(kSilenceThreshold, &v), 0);
        EXPECT_NEAR(v, value, 1) << value;  // within the truncation
    }
    EXPECT_NEAR(threshold_power(1153), 4e9, 4e7);
    EXPECT_EQ(d.set_threshold(2, 100), -2);
    EXPECT_EQ(d.get_threshold(2, &v), -2);
    EXPECT_EQ(d.get_threshold(kSilenceThreshold, nullptr), -3);
}

// A value set reads back as itself, so reading the value in force and
// setting it again changes nothing.
TEST(ToneDetectors, EveryThresholdValueReadsBackAsItself) {
    ToneDetectors d;
    for (long value = 0; value <= 32767; ++value) {
        long v = -1;
        ASSERT_EQ(d.set_threshold(kSilenceThreshold, value), 0);
        ASSERT_EQ(d.get_threshold(kSilenceThreshold, &v), 0);
        ASSERT_EQ(v, value);
    }
}

TEST(ToneDetectors, AnswerAndCallingTones) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> signal;
        int event;
        std::vector<int> frames;  // that raise it
    };
    // CED and CNG by spandsp's modem connect tones.
    using mv::testing::ConnectTone;
    using mv::testing::spandsp_connect_tone;
    Case cases[] = {
        {"2100 Hz, 600 ms", tones(2100, 0, -10, 600, 0, 600) + silence(500), 111, {8}},
        // spandsp's answer tone begins with 200 ms of silence.
        {"CED, 600 ms", spandsp_connect_tone(ConnectTone::Answer, 800) + silence(500), 111, {11}},
        {"2225 Hz, 1.2 s", tones(2225, 0, -10, 1200, 0, 1200), 111, {8, 16}},
        // CNG: 0.5 s of 1100 Hz every 3.5 s; the time counts across bursts
        // (a burst gives about eight passing frames): once in 3.8 s.
        {"CNG", spandsp_connect_tone(ConnectTone::FaxCalling, 3800), 110, {0}},
    };
    for (const Case& c : cases) {
        ToneDetectors d;
        Host h;
        run(d, h, c.signal);
        std::vector<int> frames;
        for (const Raised& r : h.raised)
            if (r.code == c.event) frames.push_back(r.frame);
        if (c.frames == std::vector<int>{0}) {
            EXPECT_EQ(frames.size(), 1u) << c.name;
        } else {
            EXPECT_EQ(frames, c.frames) << c.name;
        }
        for (const Raised& r : h.raised) EXPECT_EQ(r.code, c.event) << c.name;
    }
}

TEST(ToneDetectors, RingbackCountsAcrossItsBursts) {
    // A tone the two-bin test passes (bins 27 and 28 both hold it): 437.5 Hz,
    // 1 s on and 4 s off, from a frame's start. Each burst gives fifteen or
    // sixteen passing frames: 109 after the fifteenth, and what is left over
    // counts on into the next burst.
    ToneDetectors d;
    Host h;
    auto burst = tones(437, 0, -10, 1000, 4000, 5000);
    run(d, h, burst + burst + burst);
    ASSERT_EQ(h.raised.size(), 3u);
    EXPECT_EQ(h.raised[0].code, 109);
    EXPECT_EQ(h.raised[0].frame, 15);
    EXPECT_LT(h.raised[2].frame, 2 * 5000 * 8 / 512 + 16);
}

TEST(ToneDetectors, SpecialInformationTones) {
    struct Case {
        int first, second;
        int code;
    } cases[] = {{985, 1429, 2}, {914, 1370, 1}, {985, 1370, 1}, {914, 1429, 3}};
    for (const Case& c : cases) {
        ToneDetectors d;
        Host h;
        // Three segments of 330 ms each.
        run(d, h,
            tones(c.first, 0, -10, 330, 0, 330) + tones(c.second, 0, -10, 330, 0, 330) +
                tones(1777, 0, -10, 330, 0, 330) + silence(300));
        ASSERT_EQ(h.raised.size(), 1u) << c.first;
        EXPECT_EQ(h.raised[0].code, 160);
        EXPECT_EQ(h.raised[0].data, c.code) << c.first << "/" << c.second;
    }
    // The third segment alone reports nothing, but counts as seen.
    ToneDetectors d;
    Host h;
    run(d, h, tones(1777, 0, -10, 500, 0, 500));
    EXPECT_TRUE(h.raised.empty());
    EXPECT_TRUE(d.sit_seen());
    d.clear_sit();
    EXPECT_FALSE(d.sit_seen());
}

TEST(ToneDetectors, TheMonitorReportsATimelyToneAfterItEnds) {
    ToneDetectors d;
    MonitorItem row{77, 0xABCD, 300, {440, 0, 0}};
    ASSERT_EQ(d.monitor({&row, 1}), 0);
    Host h;
    // 300 ms of 440 Hz: reported three frames (192 ms) after it ended.
    auto burst = silence(128) + tones(440, 0, -10, 300, 0, 300);
    run(d, h, burst + silence(640));
    ASSERT_EQ(h.raised.size(), 1u);
    EXPECT_EQ(h.raised[0].code, 229);
    EXPECT_EQ(h.raised[0].data, 12);
    EXPECT_EQ(h.raised[0].block.tone_id, 77u);
    EXPECT_EQ(h.raised[0].block.client_value, 0xABCDu);
    const int last_tone_frame = (128 + 300) * 8 / 512 + 1;
    EXPECT_EQ(h.raised[0].frame, last_tone_frame + 3);
    // A burst too long never reports.
    ToneDetectors d2;
    ASSERT_EQ(d2.monitor({&row, 1}), 0);
    Host h2;
    run(d2, h2, tones(440, 0, -10, 700, 0, 700) + silence(640));
    EXPECT_TRUE(h2.raised.empty());
    // A silence row reports each time the silence has lasted its duration.
    ToneDetectors d3;
    MonitorItem quiet{5, 6, 256, {0, 0, 0}};
    ASSERT_EQ(d3.monitor({&quiet, 1}), 0);
    Host h3;
    run(d3, h3, silence(1100));
    EXPECT_EQ(h3.raised.size(), 4u);
    // More than 255 items: refused, and the table is empty.
    std::vector<MonitorItem> many(256, row);
    EXPECT_EQ(d3.monitor(many), -2);
    Host h4;
    run(d3, h4, silence(1100));
    EXPECT_TRUE(h4.raised.empty());
}

TEST(ToneDetectors, AStoppingCaptureDropsTheReport) {
    ToneDetectors d;
    Host h;
    h.stop = true;
    run(d, h, tones(2100, 0, -10, 600, 0, 600));
    EXPECT_TRUE(h.raised.empty());
}

}  // namespace
