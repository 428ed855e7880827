// The IP-telephony bridge's work on the phone streams' threads: the feed's
// decode and mix of the largest read it takes (2000 bytes), and the scratch
// storage's take and give-back of a buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "wave/bridge_mix.h"
#include "wave/driver_record.h"
#include "wave/scratch_ring.h"

namespace {

void FeedDecodeAndMix(benchmark::State& state) {
    const std::size_t n = mv::wave::kMixBytes;
    std::vector<std::uint8_t> line(n), phone_in(n), phone_out(n, 128), mix(n);
    for (std::size_t i = 0; i < n; ++i) line[i] = static_cast<std::uint8_t>(i * 37);
    for (auto _ : state) {
        mv::wave::mulaw_to_pcm8(phone_in.data(), line.data(), n);
        mv::wave::mix_pcm8(mix.data(), phone_in.data(), phone_out.data(), n);
        benchmark::DoNotOptimize(mix.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(FeedDecodeAndMix);

void ScratchTakeAndRelease(benchmark::State& state) {
    const auto bytes = static_cast<DWORD>(state.range(0));
    DWORD low = 0, high = 0;
    mv::wave::ScratchMarks marks{low, high};
    std::vector<DWORD> held;
    // Four buffers out, as a stream keeps them.
    for (int i = 0; i < 4; ++i) {
        DWORD start = 0;
        mv::wave::scratch_take(marks, mv::wave::kScratchBytes, bytes, &start);
        held.push_back(start);
    }
    std::size_t oldest = 0;
    for (auto _ : state) {
        mv::wave::scratch_release(marks, mv::wave::kScratchBytes, held[oldest], bytes);
        DWORD start = 0;
        benchmark::DoNotOptimize(
            mv::wave::scratch_take(marks, mv::wave::kScratchBytes, bytes, &start));
        held[oldest] = start;
        oldest = (oldest + 1) % held.size();
    }
}
BENCHMARK(ScratchTakeAndRelease)->Arg(320)->Arg(1600)->Arg(30000);

}  // namespace
