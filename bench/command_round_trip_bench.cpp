// A command block's round trip to the hidden window, as a client sends it:
// WM_COPYDATA with query 4103 from another process, while 0 or 9 more
// client processes send the same. The baseline of the same run, one round
// trip of it beside each request: a 540-byte block to a plain Unix-socket
// echo server in another process and back, with as many clients sending.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_session.h"
#include "common/command_block.h"
#include "common/system_commands.h"
#include "platform/window/window.h"

namespace mv::bench {
namespace {

// The raw baseline: a plain Unix-socket echo server in another process,
// `others` more clients sending to it all the while, and this one's round
// trips on demand.
class RawEcho {
  public:
    RawEcho(const std::string& root, int others) {
        const std::string path = root + "/echo.sock";
        server_ = start_peer({"echo-server", path});
        if (!server_) return;
        for (int i = 0; i < others; ++i)
            if (auto p = start_peer({"echo-load", path})) load_.push_back(std::move(p));
        fd_ = connect_unix(path);
    }
    ~RawEcho() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool round_trip(std::vector<double>& times) {
        std::uint8_t block[kCommandBlockSize] = {};
        const auto t0 = Clock::now();
        if (!write_all(fd_, block, sizeof block) || !read_all(fd_, block, sizeof block))
            return false;
        times.push_back(micros(t0, Clock::now()));
        return true;
    }

  private:
    std::unique_ptr<Peer> server_;
    std::vector<std::unique_ptr<Peer>> load_;
    int fd_ = -1;
};

void BM_CommandRoundTrip(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    HubSession session;
    if (!session.ok()) return state.SkipWithError(session.why().c_str());
    RawEcho echo(session.root(), clients - 1);
    if (!echo.ok()) return state.SkipWithError("the raw baseline did not start");
    std::vector<std::unique_ptr<Peer>> load;
    for (int i = 1; i < clients; ++i) {
        auto p = start_peer({"copydata-load"});
        if (!p) return state.SkipWithError("a sending client did not start");
        load.push_back(std::move(p));
    }
    HubClient client(true);
    if (!client.start(HubClient::Level::Register))
        return state.SkipWithError("the client did not register");
    std::vector<double> hub, raw;
    for (auto _ : state) {
        // The baseline beside each request, so both meet the same machine.
        if (!echo.round_trip(raw)) return state.SkipWithError("the raw baseline failed");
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

// The window messages alone, without the hidden application: WM_COPYDATA
// of a command block to a window of another process that answers at once,
// with the one-way time to its procedure (the block carries when it was
// sent; both processes read the same monotonic clock). The baseline as
// above, without other clients.
void BM_CopyDataToAWindow(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    RawEcho echo(root.path(), 0);
    if (!echo.ok()) return state.SkipWithError("the raw baseline did not start");
    Peer peer("mvbench_peer", {"window"});
    std::string line;
    if (!peer.wait_for("ready", std::chrono::seconds(20), &line))
        return state.SkipWithError("no window peer");
    const auto window = static_cast<HWND>(std::strtoul(line.c_str() + 6, nullptr, 10));
    // A block of the size a client sends; the window reads only its start.
    CommandBlock block =
        make_command_block(request_class::kCommand, client_command::kDeviceInUse, 0);
    COPYDATASTRUCT cds{0x8000, sizeof block, &block};
    std::vector<double> round, there, raw;
    for (auto _ : state) {
        if (!echo.round_trip(raw)) return state.SkipWithError("the raw baseline failed");
        const auto t0 = Clock::now();
        const std::int64_t sent =
            std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
        std::memcpy(&block, &sent, sizeof sent);  // where the window reads it
        DWORD_PTR one_way_us = 0;
        if (!SendMessageTimeout(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&cds),
                                SMTO_NORMAL, 20000, &one_way_us))
            return state.SkipWithError("the window did not answer");
        round.push_back(micros(t0, Clock::now()));
        there.push_back(static_cast<double>(one_way_us));
        state.SetIterationTime(round.back() / 1e6);
    }
    const double p50 = percentile(round, 0.5), raw_p50 = percentile(raw, 0.5);
    state.counters["p50_us"] = p50;
    state.counters["one_way_p50_us"] = percentile(there, 0.5);
    state.counters["raw_p50_us"] = raw_p50;
    state.counters["p50_ratio"] = raw_p50 > 0 ? p50 / raw_p50 : 0;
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
