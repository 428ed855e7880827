// A key pressed on the simulated USB adapter, to the client's read of its
// DTMF (64) and of its release, DTMF-END (95), with 1, 5 and 10 clients
// attached: the steering request to the kernel host, the input reports to
// PvHide32's USB library, the event record to the clients. The baseline of
// the same run, one press of it beside each key press: the same three hops
// done raw, a record to a relay process, two records from it to a fan-out
// process, and from that one record each to every reader.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "bench/bench_session.h"
#include "common/device_event_codes.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kernelhost/khost_wire.h"

namespace mv::bench {
namespace {

namespace wire = khost::wire;

constexpr std::size_t kSteerBytes = 64;   // a steering request
constexpr std::size_t kReportBytes = 65;  // an input report
constexpr std::size_t kEventBytes = 604;  // the event record
constexpr DWORD kReadGuardMs = 5000;

struct Timings {
    std::vector<double> first, second;
};

// The raw three-process chain: this process writes a steering record to a
// relay process, which sends two reports to a fan-out process, which sends
// each on as an event record to every reader (this process and the others).
class RawChain {
  public:
    RawChain(const std::string& root, int readers) {
        const std::string relay_in = root + "/relay.sock", fan_in = root + "/fan-in.sock",
                          fan_out = root + "/fan-out.sock";
        fan_ = start_peer({"fanout", fan_in, fan_out, std::to_string(readers),
                           std::to_string(kReportBytes), std::to_string(kEventBytes)});
        if (!fan_) return;
        for (int i = 1; i < readers; ++i)
            if (auto p = start_peer({"raw-reader", fan_out, std::to_string(kEventBytes)}))
                others_.push_back(std::move(p));
        in_ = connect_unix(fan_out);
        relay_ = start_peer({"relay", relay_in, fan_in, std::to_string(kSteerBytes),
                             std::to_string(kReportBytes), "2"});
        out_ = relay_ ? connect_unix(relay_in) : -1;
    }
    ~RawChain() {
        if (out_ >= 0) close(out_);
        if (in_ >= 0) close(in_);
    }
    bool ok() const { return in_ >= 0 && out_ >= 0; }
    // One press: the times to the first and to the second record.
    bool press(Timings& t) {
        std::uint8_t steer[kSteerBytes] = {}, event[kEventBytes];
        const auto t0 = Clock::now();
        if (!write_all(out_, steer, sizeof steer) || !read_all(in_, event, sizeof event))
            return false;
        const auto t1 = Clock::now();
        if (!read_all(in_, event, sizeof event)) return false;
        t.first.push_back(micros(t0, t1));
        t.second.push_back(micros(t0, Clock::now()));
        return true;
    }

  private:
    std::unique_ptr<Peer> fan_, relay_;
    std::vector<std::unique_ptr<Peer>> others_;
    int in_ = -1, out_ = -1;
};

std::vector<std::uint8_t> control_packet(const std::vector<std::string>& args) {
    const std::string joined = wire::join_arguments(args);
    wire::ControlRecord rec{static_cast<std::uint32_t>(args.size()),
                            static_cast<std::uint32_t>(joined.size())};
    wire::PacketWriter w(wire::Type::Control, 0);
    w.record(rec).bytes(joined.data(), joined.size());
    return w.finish();
}

// The context switches of every thread of a process so far.
std::uint64_t total_switches(pid_t pid) {
    std::uint64_t sum = 0;
    for (const ThreadSwitches& t : thread_switches(pid)) sum += t.switches;
    return sum;
}

// Reads the client's events until one with `code` comes; false after the guard.
bool read_until(EventClient& client, DWORD code, Clock::time_point& when) {
    std::uint8_t data[kEventDataSize];
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadGuardMs);
    for (;;) {
        ClientEvent e;
        while ((e = client.read(data, sizeof data)).kind != record_kind::kEmpty) {
            if (e.kind == record_kind::kEvent && e.code == code) {
                when = Clock::now();
                return true;
            }
        }
        if (Clock::now() > deadline) return false;
        client.wait(kReadGuardMs);
    }
}

void BM_KeyToDtmf(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    HubSession session;
    if (!session.ok()) return state.SkipWithError(session.why().c_str());
    RawChain chain(session.root(), clients);
    if (!chain.ok()) return state.SkipWithError("the raw chain did not start");

    HubClient client(false);
    if (!client.start(HubClient::Level::Open))
        return state.SkipWithError("the client did not open the device");
    std::vector<std::unique_ptr<Peer>> others;
    for (int i = 1; i < clients; ++i) {
        auto p = start_peer({"listen", "register"});
        if (!p) return state.SkipWithError("a client did not start");
        others.push_back(std::move(p));
    }
    const int host = khost::connect_host(false);
    if (host < 0) return state.SkipWithError("no kernel host");
    const std::vector<std::uint8_t> press = control_packet({"usbsim", "key", "5"});
    std::vector<std::uint8_t> reply;
    Timings hub, raw;
    const std::uint64_t hidden_before = total_switches(session.hidden_pid()),
                        host_before = total_switches(session.host_pid());
    for (auto _ : state) {
        // The baseline beside each press, so both meet the same machine.
        if (!chain.press(raw)) return state.SkipWithError("the raw chain failed");
        const auto t0 = Clock::now();
        Clock::time_point t1, t2;
        if (!khost::send_packet(host, press)) return state.SkipWithError("the host went");
        if (!read_until(client.events(), device_event::kDtmf, t1) ||
            !read_until(client.events(), device_event::kDtmfEnd, t2))
            return state.SkipWithError("the key's events did not come");
        if (!khost::recv_packet(host, reply, static_cast<int>(kReadGuardMs)))
            return state.SkipWithError("the host did not answer");
        hub.first.push_back(micros(t0, t1));
        hub.second.push_back(micros(t0, t2));
        state.SetIterationTime(micros(t0, t1) / 1e6);
    }
    const double keys = static_cast<double>(hub.first.size());
    state.counters["hidden_switches_per_key"] =
        static_cast<double>(total_switches(session.hidden_pid()) - hidden_before) / keys;
    state.counters["host_switches_per_key"] =
        static_cast<double>(total_switches(session.host_pid()) - host_before) / keys;
    khost::close_host_socket(host);
    std::vector<double> gap, raw_gap;
    for (std::size_t i = 0; i < hub.first.size(); ++i) gap.push_back(hub.second[i] - hub.first[i]);
    for (std::size_t i = 0; i < raw.first.size(); ++i)
        raw_gap.push_back(raw.second[i] - raw.first[i]);
    const double p50 = percentile(hub.first, 0.5), raw_p50 = percentile(raw.first, 0.5);
    state.counters["dtmf_p50_us"] = p50;
    state.counters["dtmf_p90_us"] = percentile(hub.first, 0.9);
    state.counters["end_p50_us"] = percentile(hub.second, 0.5);
    state.counters["end_after_dtmf_p50_us"] = percentile(gap, 0.5);
    state.counters["raw_p50_us"] = raw_p50;
    state.counters["raw_end_after_p50_us"] = percentile(raw_gap, 0.5);
    state.counters["p50_ratio"] = raw_p50 > 0 ? p50 / raw_p50 : 0;
}
BENCHMARK(BM_KeyToDtmf)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mv::bench
