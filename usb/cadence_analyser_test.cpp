// The call-progress cadence analyser in virtual time, on signals Debian's
// spandsp makes: dial tone, busy, ringback, the call-waiting tone, voice, the
// timeout and the options that change them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/testing/spandsp_oracle.h"
#include "usb/cadence_analyser.h"
#include "usb/mu_law.h"

namespace {

using namespace mv::kdxusb;

// Moves the level from last place to the third that spandsp_tones takes, so most tests can leave
// it at -13. An off_ms of 0 with on_ms equal to total_ms asks for one unbroken tone.
std::vector<std::int16_t> tones(int f1, int f2, int on_ms, int off_ms, int total_ms,
                                int level = -13) {
    return mv::testing::spandsp_tones(f1, f2, level, on_ms, off_ms, total_ms);
}

using mv::testing::silence;

// Signals are joined end to end, so durations add up to positions: after silence(200) the next
// part begins at 200 ms, which the expected times below build on.
std::vector<std::int16_t> operator+(std::vector<std::int16_t> a,
                                    const std::vector<std::int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Speech-like noise: white noise shaped by a syllable envelope.
std::vector<std::int16_t> voice(int ms) {
    // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 4000);
    // Eight samples make one millisecond at 8000 Hz: 1500 ms gives 12000 samples.
    std::vector<std::int16_t> s(static_cast<std::size_t>(ms) * 8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The envelope swings between 0.2 and 1.0 four times a second, one cycle in 2000 samples.
        const double envelope =
            0.6 + 0.4 * std::sin(2 * M_PI * 4.0 * static_cast<double>(i) / 8000);
        // The clamp has to come before the cast, because converting a double outside the range of
        // int16_t is undefined.
        s[i] = static_cast<std::int16_t>(std::clamp(noise(random) * envelope, -32000.0, 32000.0));
    }
    return s;
}

struct Event {
    int code;
    double at_ms;  // when it was raised
};

// Owns the analyser and is also the host it reports to, with time counted in samples fed instead
// of a clock. The analyser is the first member, so its constructor runs before events, fed and sit
// are initialised and must not call back into the host.
struct Listener : CadenceHost {
    CadenceAnalyser analyser{*this};
    std::vector<Event> events;
    std::uint64_t fed = 0;
    bool sit = false;
    bool sit_seen() override { return sit; }
    bool stopping() override { return false; }
    void raise(int code) override { events.push_back({code, static_cast<double>(fed) / 8.0}); }

    void feed(const std::vector<std::int16_t>& s) {
        for (std::int16_t v : s) {
            // Counted before the analyser sees the sample, so an event raised while sample 8000 is
            // handled is stamped 1000 ms.
            ++fed;
            analyser.feed(mu_law_encode(v));
        }
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const Event& e : events) out.push_back(e.code);
        return out;
    }
};

TEST(CadenceAnalyser, DialToneModeFindsSteadyDialToneAndEnds) {
    Listener r;
    r.analyser.start(CadenceAnalyser::Mode::DialTone);
    // The tone goes on for about four seconds after the expected report, so a second 104 would
    // show up in the exact comparison of codes.
    r.feed(silence(200) + tones(350, 440, 5000, 0, 5000));
    ASSERT_EQ(r.codes(), std::vector<int>{104});
    // Times are stamped from the first sample fed; taking off the 200 ms of silence leaves the
    // time since the tone began.
    EXPECT_NEAR(r.events[0].at_ms - 200, 950, 60);
    EXPECT_FALSE(r.analyser.active());
    // Option bit 0: no dial-tone report; the timeout comes instead.
    Listener q;
    // Options are set before start() throughout these tests.
    q.analyser.options().option_mask = 0x01;
    q.analyser.start(CadenceAnalyser::Mode::DialTone);
    // Eight seconds of tone outlast the default timeout of 6 s, which the next test measures.
    q.feed(tones(350, 440, 8000, 0, 8000));
    EXPECT_EQ(q.codes(), std::vector<int>{106});
}

TEST(CadenceAnalyser, TheTimeoutIsReportedOnceOrEveryHalfSecond) {
    Listener once;
    once.analyser.start(CadenceAnalyser::Mode::DialTone);
    // Three seconds beyond the timeout leave room for a repeat, which must not come.
    once.feed(silence(9000));
    ASSERT_EQ(once.codes(), std::vector<int>{106});
    EXPECT_NEAR(once.events[0].at_ms, 6000, 10);
    Listener repeated;
    repeated.analyser.options().repeats = true;
    repeated.analyser.options().dial_tone_seconds = 2;
    repeated.analyser.start(CadenceAnalyser::Mode::DialTone);
    // With a timeout of 2 s the reports fall at 2000, 2500, 3000 and 3500 ms; the next, at 4000,
    // lies past the end of the signal.
    repeated.feed(silence(3600));
    ASSERT_EQ(repeated.codes(), (std::vector<int>{106, 106, 106, 106}));
    EXPECT_NEAR(repeated.events[1].at_ms - repeated.events[0].at_ms, 500, 10);
    // Option bit 1: no timeout at all.
    Listener none;
    none.analyser.options().option_mask = 0x02;
    none.analyser.options().dial_tone_seconds = 1;
    none.analyser.start(CadenceAnalyser::Mode::DialTone);
    // Runs for three times the one-second timeout, so a report that was not masked would be seen.
    none.feed(silence(3000));
    EXPECT_TRUE(none.events.empty());
}

TEST(CadenceAnalyser, BusyAfterTheFourthMatchingPairThenEveryTwoBursts) {
    Listener r;
    r.analyser.options().repeats = true;
    r.analyser.start(CadenceAnalyser::Mode::CallProgress);
    // Bursts start at 3000, 4000 and 5000 ms and last 500 ms each, so the third ends at 5500. The
    // signal stops at 11000, before a fourth report at 11500 could be due.
    r.feed(silence(3000) + tones(480, 620, 500, 500, 8000));
    // Fatal on failure, since the checks below index the first three events.
    ASSERT_GE(r.events.size(), 3u);
    for (const Event& e : r.events) EXPECT_EQ(e.code, 107);
    // The end of the third burst: 3 s + 2.5 s; then every two bursts.
    EXPECT_NEAR(r.events[0].at_ms, 5500, 60);
    EXPECT_NEAR(r.events[1].at_ms, 7500, 60);
    EXPECT_NEAR(r.events[2].at_ms, 9500, 60);
}

TEST(CadenceAnalyser, RingbackAtTheEndOfTheSecondBurst) {
    Listener r;
    r.analyser.start(CadenceAnalyser::Mode::CallProgress);
    // The bursts run from 1000 to 3000 ms and from 7000 to 9000 ms. The report is expected at the
    // end of the second, with 1.5 s of signal still to come.
    r.feed(silence(1000) + tones(440, 480, 2000, 4000, 9500));
    ASSERT_EQ(r.codes(), std::vector<int>{109});
    EXPECT_NEAR(r.events[0].at_ms, 1000 + 8000, 60);
}

// Both stutter cases share the same first 900 ms, including three short bursts; what follows alone
// decides between 105 (steady tone) and 113 (silence). The reorder case expects 114 twice with
// repeats left at its default, so that report does not end the analysis.
TEST(CadenceAnalyser, ReorderAndStutterDialTone) {
    struct Case {
        const char* name;
        CadenceAnalyser::Mode mode;
        std::vector<std::int16_t> signal;
        std::vector<int> codes;
    } cases[] = {
        {"reorder 0.25/0.25",
         CadenceAnalyser::Mode::CallProgress,
         silence(1000) + tones(480, 620, 250, 250, 3200),
         {114, 114}},  // every 5 pairs
        {"stutter 0.1/0.1 then steady",
         CadenceAnalyser::Mode::DialTone,
         silence(300) + tones(350, 440, 100, 100, 600) + tones(350, 440, 2000, 0, 2000),
         {105}},
        {"stutter 0.1/0.1 then silence",
         CadenceAnalyser::Mode::DialTone,
         silence(300) + tones(350, 440, 100, 100, 600) + silence(1000),
         {113}},
    };
    for (const Case& c : cases) {
        // A fresh listener for each case keeps cadence history and events from carrying over.
        Listener r;
        r.analyser.start(c.mode);
        r.feed(c.signal);
        EXPECT_EQ(r.codes(), c.codes) << c.name;
    }
}

// A burst of 300 ms is reported and one of 400 ms is not, so the length is limited from above. The
// masked flag and the detection switch each suppress the report on their own.
TEST(CadenceAnalyser, TheCallWaitingToneIsAShortPreciseBurst) {
    struct Case {
        int burst_ms;
        bool masked;
        bool detection;
        std::vector<int> codes;
    } cases[] = {
        {300, false, true, {119}},
        {300, true, true, {}},
        {300, false, false, {}},
        {400, false, true, {}},
    };
    for (const Case& c : cases) {
        Listener r;
        r.analyser.options().call_waiting_masked = c.masked;
        r.analyser.options().call_waiting = c.detection;
        r.analyser.start(CadenceAnalyser::Mode::CallProgress);
        // The second frequency is 0 for a single 440 Hz tone. The report is due at 1100 ms, well
        // after the burst has ended at 800, so the silence behind it is needed.
        r.feed(silence(500) + tones(440, 0, c.burst_ms, 0, c.burst_ms) + silence(1500));
        EXPECT_EQ(r.codes(), c.codes) << c.burst_ms << (c.masked ? " masked" : "");
        if (c.codes.empty()) continue;
        // 350 ms after it had lasted 250 ms.
        EXPECT_NEAR(r.events[0].at_ms, 500 + 250 + 350, 40);
    }
    // After the timeout only with option bit 1.
    for (bool keep_on : {false, true}) {
        // The burst starts at 1500 ms, after the one-second timeout. Without bit 1 the timeout
        // gives 106 and the burst goes unreported; with it there is no timeout and 119 arrives.
        Listener r;
        r.analyser.options().option_mask = keep_on ? 0x02 : 0x00;
        r.analyser.options().dial_tone_seconds = 1;
        r.analyser.start(CadenceAnalyser::Mode::DialTone);
        r.feed(silence(1500) + tones(440, 0, 300, 0, 300) + silence(1000));
        std::vector<int> want = keep_on ? std::vector<int>{119} : std::vector<int>{106};
        EXPECT_EQ(r.codes(), want) << keep_on;
    }
}

TEST(CadenceAnalyser, VoiceUnlessQuietOrSpecialInformation) {
    Listener r;
    r.analyser.start(CadenceAnalyser::Mode::CallProgress);
    r.feed(silence(200) + voice(1500));
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events[0].code, 108);
    EXPECT_EQ(r.codes(), std::vector<int>{108});  // once: repeats are not allowed
    // The level threshold at 127: nothing counts as voice.
    Listener quiet;
    quiet.analyser.options().level_threshold = 127;
    quiet.analyser.start(CadenceAnalyser::Mode::CallProgress);
    quiet.feed(silence(200) + voice(1500));
    EXPECT_TRUE(quiet.events.empty());
    // Option bit 3, or a special information tone seen: no voice report.
    Listener masked;
    masked.analyser.options().option_mask = 0x08;
    masked.analyser.start(CadenceAnalyser::Mode::CallProgress);
    masked.feed(voice(1500));
    EXPECT_TRUE(masked.events.empty());
    Listener sit;
    // Set before start(), so sit_seen() answers true for the whole run.
    sit.sit = true;
    sit.analyser.start(CadenceAnalyser::Mode::CallProgress);
    sit.feed(voice(1500));
    EXPECT_TRUE(sit.events.empty());
}

TEST(CadenceAnalyser, NothingRunsBeforeAStartOrAfterItEnded) {
    Listener r;
    // Three seconds is far more than the roughly 950 ms a started analyser needs to report dial
    // tone.
    r.feed(tones(350, 440, 3000, 0, 3000));
    EXPECT_TRUE(r.events.empty());
    r.analyser.start(CadenceAnalyser::Mode::DialTone);
    // The 8 s of silence exceed the default timeout, so an analysis still running after its 104
    // would add a 106.
    r.feed(tones(350, 440, 3000, 0, 3000) + silence(8000));
    EXPECT_EQ(r.codes(), std::vector<int>{104});
}

}  // namespace
