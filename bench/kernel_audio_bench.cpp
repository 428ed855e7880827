// The kernel drivers' device core on the simulated machine: the audio step
// (10 bytes in and out per interrupt, through the volume table, the A-law
// mode and the delay line) and one event exchange (the device's BREAK, the
// answer, the event request completed).
#include <benchmark/benchmark.h>

#include "kernel/core/lumo_codes.h"
#include "kernel/testing/core_bench.h"
#include "platform/testing/test_root.h"

using namespace mv::kernel;

namespace {

enum Shaping { kUnity, kHalf, kAlaw, kDelayLine };

void BM_AudioStep(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    testing::CoreBench bench(Flavor::Wdm);
    bench.open_port();
    DWORD level = state.range(0) == kHalf ? 8 : 16;
    bench.control_word(LUMO_SET_VOLUME, kReceiveBit | kTransmitBit | level);
    if (state.range(0) == kAlaw) bench.control(LUMO_COMMAND, {6});
    if (state.range(0) == kDelayLine) bench.control(LUMO_COMMAND, {123});
    bench.adapter([](mv::sim::serial::SerialAdapter& a) { a.say_counter(); });
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto read = bench.read(80);
        auto write = bench.write(std::vector<std::uint8_t>(80, 0x42));
        bench.run_ms(10);
        bytes += read->information() + write->information();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_AudioStep)
    ->Arg(kUnity)
    ->Arg(kHalf)
    ->Arg(kAlaw)
    ->Arg(kDelayLine)
    ->Unit(benchmark::kMicrosecond);

void BM_EventExchange(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    testing::CoreBench bench(Flavor::Nt4);
    bench.open_port();
    for (auto _ : state) {
        auto event = bench.control(LUMO_EVENT, {}, 2);
        bench.adapter([](mv::sim::serial::SerialAdapter& a) { a.raise_event(0xC1, 5); });
        while (!event->completed()) bench.run_units(72);
    }
}
BENCHMARK(BM_EventExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
