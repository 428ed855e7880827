// How often an idle session wakes: PvHide32, the kernel host with a
// simulated USB adapter plugged, and one registered client, left alone for
// 10 s; the wake-ups are the context switches of every thread of the three
// processes. The simulated hardware's own threads (the USB adapter's clock
// "usbsim-tick" and the serial machine's "machine-pacer") are shown apart,
// and a variant has the client hold the device open. The baseline of the
// same run: a process that waits for input.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <thread>

#include "bench/bench_session.h"

namespace mv::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 2s;   // the start-up's own work dies down
constexpr auto kWindow = 10s;  // the time counted

// The threads of a process (only those with one of `names`, when given).
std::map<pid_t, std::uint64_t> by_thread(pid_t pid, std::initializer_list<const char*> names = {}) {
    std::map<pid_t, std::uint64_t> out;
    for (const ThreadSwitches& t : thread_switches(pid)) {
        bool wanted = names.size() == 0;
        for (const char* n : names) wanted = wanted || t.name == n;
        if (wanted) out[t.tid] = t.switches;
    }
    return out;
}

// Switches a second between two counts of the same threads.
double per_second(const std::map<pid_t, std::uint64_t>& before,
                  const std::map<pid_t, std::uint64_t>& after) {
    std::uint64_t sum = 0;
    for (const auto& [tid, n] : after) {
        auto it = before.find(tid);
        sum += n - (it == before.end() ? 0 : it->second);
    }
    return static_cast<double>(sum) / std::chrono::duration<double>(kWindow).count();
}

void BM_IdleWakeups(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    HubSession session;
    if (!session.ok()) return state.SkipWithError(session.why().c_str());
    auto client = start_peer({"listen", open ? "open" : "register"});
    auto idle = start_peer({"idle"});
    if (!client || !idle) return state.SkipWithError("a peer did not start");
    for (auto _ : state) {
        std::this_thread::sleep_for(kSettle);
        const pid_t pids[] = {session.hidden_pid(), session.host_pid(), client->pid(), idle->pid()};
        std::map<pid_t, std::uint64_t> before[4], after[4];
        for (int i = 0; i < 4; ++i) before[i] = by_thread(pids[i]);
        const auto tick_before = by_thread(session.host_pid(), {"usbsim-tick", "machine-pacer"});
        std::this_thread::sleep_for(kWindow);
        for (int i = 0; i < 4; ++i) after[i] = by_thread(pids[i]);
        const auto tick_after = by_thread(session.host_pid(), {"usbsim-tick", "machine-pacer"});
        const double hidden = per_second(before[0], after[0]),
                     host = per_second(before[1], after[1]), peer = per_second(before[2], after[2]);
        state.counters["hidden_per_s"] = hidden;
        state.counters["host_per_s"] = host;
        state.counters["client_per_s"] = peer;
        state.counters["session_per_s"] = hidden + host + peer;
        state.counters["sim_hardware_per_s"] = per_second(tick_before, tick_after);
        state.counters["raw_per_s"] = per_second(before[3], after[3]);
    }
}
BENCHMARK(BM_IdleWakeups)
    ->ArgName("device_open")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace mv::bench
