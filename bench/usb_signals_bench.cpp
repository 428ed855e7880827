// The USB library's signal work per 64 ms frame: the 512-point spectrum with
// the detectors, a tone-player buffer from the mixer, and the cadence
// analyser over a frame's mu-law bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "usb/cadence_analyser.h"
#include "usb/mu_law.h"
#include "usb/spectrum.h"
#include "usb/tone_detectors.h"
#include "usb/tone_mixer.h"

namespace {

using namespace mv::kdxusb;

// Sums two sines at 8000 samples a second. Each peaks at 6000, so the sum stays within ±12000 and
// fits 16 bits without clipping. `hz1 * i` is a double before the division by 8000, so no fraction
// is lost.
std::vector<std::int16_t> frame_of(double hz1, double hz2) {
    std::vector<std::int16_t> s(kFrameSamples);
    for (int i = 0; i < kFrameSamples; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * hz1 * i / 8000) +
                                      6000 * std::sin(2 * M_PI * hz2 * i / 8000));
    return s;
}

// Stands in for both host interfaces, one `raise` overload for each signature. It discards what is
// raised, so the timings hold no event delivery, and its tick count stays at 0.
struct Quiet : DetectorHost, CadenceHost {
    bool stopping() override { return false; }
    std::uint32_t tick_count() override { return 0; }
    void raise(int, int, const MonitorReport*) override {}
    bool sit_seen() override { return false; }
    void raise(int) override {}
};

void BM_SpectrumFrame(benchmark::State& state) {
    auto frame = frame_of(480, 620);
    SpectrumAnalyser analyser;
    ToneDetectors detectors;
    // The argument sets how many identical rows are monitored; 0 gives an empty list.
    std::vector<MonitorItem> rows(static_cast<std::size_t>(state.range(0)),
                                  MonitorItem{1, 2, 300, {440, 0, 0}});
    detectors.monitor(rows);
    Quiet host;
    Spectrum p;
    for (auto _ : state) {
        analyser.compute(frame.data(), p);
        detectors.frame(p, host);
        benchmark::DoNotOptimize(p);
    }
    // Counts samples, so 8000 items a second would be real time.
    state.SetItemsProcessed(state.iterations() * kFrameSamples);
}
BENCHMARK(BM_SpectrumFrame)->Arg(0)->Arg(16)->Arg(255);

void BM_MixerBuffer(benchmark::State& state) {
    ToneMixer mixer;
    std::vector<ToneItem> items;
    // The first field steps by 200: eight items run from 300 to 1700. The cast is needed because
    // braces refuse a narrowing from int.
    for (int i = 0; i < state.range(0); ++i)
        items.push_back({static_cast<std::uint16_t>(300 + 200 * i), 8000, 100, 100});
    mixer.load(items);
    std::vector<std::int16_t> buffer(512);
    for (auto _ : state) {
        mixer.fill(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    // The 512 must match the buffer's length above.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_MixerBuffer)->Arg(1)->Arg(2)->Arg(8);

void BM_CadenceAnalyserFrame(benchmark::State& state) {
    auto frame = frame_of(480, 620);
    std::vector<std::uint8_t> bytes;
    // Encoded before the timed loop, so only the analyser's feeding is measured.
    for (std::int16_t v : frame) bytes.push_back(mu_law_encode(v));
    Quiet host;
    CadenceAnalyser analyser(host);
    analyser.options().option_mask = 0x02;  // no timeout: it runs on
    analyser.start(CadenceAnalyser::Mode::CallProgress);
    for (auto _ : state) {
        for (std::uint8_t b : bytes) analyser.feed(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrameSamples);
}
BENCHMARK(BM_CadenceAnalyserFrame);

}  // namespace
