// A command block's round trip to the hidden window, as a client sends it:
// WM_COPYDATA with query 4103 from another process, while 0 or 9 more
// client processes send the same. The baseline of the same run: a 540-byte
// block to a plain Unix-socket echo server in another process and back,
// with as many clients sending.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstring>

#include <memory>
#include <vector>

#include "bench/bench_session.h"
#include "common/command_block.h"
#include "common/system_commands.h"
#include "platform/window/window.h"

namespace mv::bench {
namespace {

// The round trips of one client while `others` more clients send.
std::vector<double> raw_round_trips(const std::string& root, int others, std::size_t count) {
    std::vector<double> out;
    const std::string path = root + "/echo.sock";
    auto server = start_peer({"echo-server", path});
    if (!server) return out;
    std::vector<std::unique_ptr<Peer>> load;
    for (int i = 0; i < others; ++i)
        if (auto p = start_peer({"echo-load", path})) load.push_back(std::move(p));
    const int fd = connect_unix(path);
    if (fd < 0) return out;
    std::uint8_t block[kCommandBlockSize] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (!write_all(fd, block, sizeof block) || !read_all(fd, block, sizeof block)) break;
        out.push_back(micros(t0, Clock::now()));
    }
    close(fd);
    return out;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    HubSession session;
    if (!session.ok()) return state.SkipWithError(session.why().c_str());
    const auto count = static_cast<std::size_t>(state.max_iterations);
    const std::vector<double> raw = raw_round_trips(session.root(), clients - 1, count);
    if (raw.size() != count) return state.SkipWithError("the raw baseline failed");

    std::vector<std::unique_ptr<Peer>> load;
    for (int i = 1; i < clients; ++i) {
        auto p = start_peer({"copydata-load"});
        if (!p) return state.SkipWithError("a sending client did not start");
        load.push_back(std::move(p));
    }
    HubClient client(true);
    if (!client.start(HubClient::Level::Register))
        return state.SkipWithError("the client did not register");
    std::vector<double> hub;
    hub.reserve(count);
    for (auto _ : state) {
        LRESULT r = 0;
        const auto t0 = Clock::now();
        if (!client.request(request_class::kCommand, client_command::kDeviceInUse, 0, r))
            return state.SkipWithError("a request was not answered");
        const double us = micros(t0, Clock::now());
        hub.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    client.stop();
    load.clear();
    const double p50 = percentile(hub, 0.5), raw_p50 = percentile(raw, 0.5);
    state.counters["p50_us"] = p50;
    state.counters["p90_us"] = percentile(hub, 0.9);
    state.counters["raw_p50_us"] = raw_p50;
    state.counters["raw_p90_us"] = percentile(raw, 0.9);
    state.counters["p50_ratio"] = raw_p50 > 0 ? p50 / raw_p50 : 0;
}
// The platform alone: WM_COPYDATA of a command block to a window of another
// process that answers at once.
void BM_CopyDataToAWindow(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    std::string line;
    auto peer = std::make_unique<Peer>("mvbench_peer", std::vector<std::string>{"window"});
    if (!peer->wait_for("ready", std::chrono::seconds(20), &line))
        return state.SkipWithError("no peer");
    const HWND w = static_cast<HWND>(std::strtoul(line.c_str() + 6, nullptr, 10));
    CommandBlock block =
        make_command_block(request_class::kCommand, client_command::kDeviceInUse, 0);
    COPYDATASTRUCT cds{0x8000, sizeof block, &block};
    std::vector<double> times, there;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
        std::memcpy(&block, &ns, 8);
        DWORD_PTR r = 0;
        SendMessageTimeout(w, WM_COPYDATA, w, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 20000,
                           &r);
        times.push_back(micros(t0, Clock::now()));
        there.push_back(static_cast<double>(r));
        state.SetIterationTime(times.back() / 1e6);
    }
    state.counters["p50_us"] = percentile(times, 0.5);
    state.counters["there_p50_us"] = percentile(there, 0.5);
    const auto raw = raw_round_trips(root.path(), 0, 2000);
    state.counters["raw_p50_us"] = percentile(raw, 0.5);
    state.counters["ratio"] = percentile(times, 0.5) / percentile(raw, 0.5);
}
BENCHMARK(BM_CopyDataToAWindow)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_CommandRoundTrip)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(10)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mv::bench
