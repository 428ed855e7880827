// The sustained rate of device events from the simulated USB adapter to a
// client of the hidden application: key presses (a report with the key, a
// report without it) paced at a given rate of reports through the kernel
// host, read by the USB library in PvHide32, written into the event record
// and read there by one client. Every press must reach the client as DTMF
// (64) and its release as DTMF-END (95); the counters say how many did not,
// and how many input reports the adapter's queue for the USB library's
// reader dropped because the reader fell behind (the rest of a loss
// happened after the reader).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/bench_session.h"
#include "common/device_event_codes.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kernelhost/khost_wire.h"
#include "sim/usb/usbsim_client.h"

namespace mv::bench {
namespace {

namespace wire = khost::wire;

constexpr auto kQuiet = std::chrono::seconds(3);  // no event this long: the rest is lost

std::vector<std::uint8_t> key_packet(int digit) {
    const std::string joined = wire::join_arguments({"usbsim", "key", std::to_string(digit)});
    wire::ControlRecord rec{3, static_cast<std::uint32_t>(joined.size())};
    wire::PacketWriter w(wire::Type::Control, 0);
    w.record(rec).bytes(joined.data(), joined.size());
    return w.finish();
}

// Presses `presses` keys over one connection to the kernel host, two
// reports each, paced at `reports_per_second`; answers how many the host
// took.
int press_keys(int presses, int reports_per_second) {
    const int host = khost::connect_host(false);
    if (host < 0) return 0;
    std::atomic<int> answered{0};
    std::thread replies([&] {
        std::vector<std::uint8_t> reply;
        while (answered < presses && khost::recv_packet(host, reply, 10000)) ++answered;
    });
    const auto step = std::chrono::nanoseconds(2'000'000'000LL / reports_per_second);
    auto next = Clock::now();
    for (int i = 0; i < presses; ++i) {
        std::this_thread::sleep_until(next);
        next += step;
        if (!khost::send_packet(host, key_packet(i % 10))) break;
    }
    replies.join();
    khost::close_host_socket(host);
    return answered;
}

void BM_KeyReportsToAClient(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int presses = static_cast<int>(state.range(1));
    HubSession session;
    if (!session.ok()) return state.SkipWithError(session.why().c_str());
    HubClient client(false);
    if (!client.start(HubClient::Level::Open))
        return state.SkipWithError("the client did not open the device");
    long sent = 0, downs = 0, ups = 0;
    double seconds = 0;
    for (auto _ : state) {
        int taken = 0;
        const auto t0 = Clock::now();
        std::thread presser([&] { taken = press_keys(presses, rate); });
        long got_down = 0, got_up = 0;
        auto last = Clock::now();
        std::uint8_t data[kEventDataSize];
        while ((got_down < presses || got_up < presses) && Clock::now() - last < kQuiet) {
            client.events().wait(50);
            for (ClientEvent e;
                 (e = client.events().read(data, sizeof data)).kind != record_kind::kEmpty;) {
                last = Clock::now();
                if (e.code == device_event::kDtmf) ++got_down;
                if (e.code == device_event::kDtmfEnd) ++got_up;
            }
        }
        presser.join();
        seconds += micros(t0, last) / 1e6;
        state.SetIterationTime(micros(t0, last) / 1e6);
        sent += taken;
        downs += got_down;
        ups += got_up;
    }
    state.SetItemsProcessed(downs + ups);
    state.counters["events_per_s"] = seconds > 0 ? static_cast<double>(downs + ups) / seconds : 0;
    state.counters["presses_lost"] = static_cast<double>(sent - downs);
    state.counters["releases_lost"] = static_cast<double>(sent - ups);
    const std::string text = sim::usb::UsbSimClient().state();
    const auto at = text.find("input-reports-dropped=");
    state.counters["reports_dropped"] =
        at == std::string::npos ? -1 : std::atof(text.c_str() + at + 22);
}
BENCHMARK(BM_KeyReportsToAClient)
    ->ArgNames({"reports_per_s", "presses"})
    ->Args({400, 1000})
    ->Args({800, 2000})
    ->Args({1000, 2500})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mv::bench
