// The event server's sustained rate to 10 client processes: the hidden
// application's writer (with its debug window running in the process, as in
// PvHide32) writes an event, every client is woken by its named event and
// reads it, and the next event is written once the last reader has taken
// it. The baseline of the same run, one record of it beside each event: a
// 604-byte record written to 10 reader processes over Unix sockets, each
// answering one byte.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "bench/bench_session.h"
#include "common/device_event_codes.h"
#include "common/event_channel.h"
#include "common/hidden_channel.h"
#include "hidden/event_server/event_server.h"
#include "hidden/log/hide_log.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::bench {
namespace {

constexpr std::size_t kEventBytes = 604;

// The raw baseline: 604-byte records written to `readers` reader processes
// over Unix sockets, each answering one byte.
class RawFan {
  public:
    RawFan(const std::string& root, int readers) {
        const std::string path = root + "/fan.sock";
        const int listener = listen_unix(path);
        if (listener < 0) return;
        for (int i = 0; i < readers; ++i) {
            auto p = start_peer({"raw-reader", path, std::to_string(kEventBytes), "ack"});
            const int fd = p ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            if (fd < 0) break;
            peers_.push_back(std::move(p));
            fds_.push_back(fd);
        }
        close(listener);
        ok_ = static_cast<int>(fds_.size()) == readers;
    }
    ~RawFan() {
        for (int fd : fds_) close(fd);
    }
    bool ok() const { return ok_; }
    // One record to every reader, and every reader's answer.
    bool event() {
        std::uint8_t record[kEventBytes] = {}, ack;
        for (int fd : fds_)
            if (!write_all(fd, record, sizeof record)) return false;
        for (int fd : fds_)
            if (!read_all(fd, &ack, 1)) return false;
        return true;
    }

  private:
    std::vector<std::unique_ptr<Peer>> peers_;
    std::vector<int> fds_;
    bool ok_ = false;
};

void BM_EventServerRate(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    mv::testing::ScopedTestRoot root;
    RawFan fan(root.path(), clients);
    if (!fan.ok()) return state.SkipWithError("the raw readers did not start");

    hidden::start_debug_window();
    hidden::EventServer server;
    if (server.start(0x1234, nullptr) != 1) return state.SkipWithError("no event server");
    const HANDLE mapping =
        OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, hidden_channel::kPstnRecordName);
    const auto* record = static_cast<const EventRecord*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < clients; ++i) {
        auto p = start_peer({"listen", "attach"});
        if (!p) return state.SkipWithError("a client did not start");
        peers.push_back(std::move(p));
    }
    if (!record || record->client_count != clients)
        return state.SkipWithError("the clients did not attach");
    DWORD digit = 0;
    double hub_us = 0, raw_us = 0;
    for (auto _ : state) {
        // The baseline beside each event, so both meet the same machine.
        const auto r0 = Clock::now();
        if (!fan.event()) return state.SkipWithError("the raw readers failed");
        const auto t0 = Clock::now();
        server.write_pstn_event(device_event::kDtmf, digit++ & 15);
        while (load_kind(record) != record_kind::kEmpty) sched_yield();
        const auto t1 = Clock::now();
        raw_us += micros(r0, t0);
        hub_us += micros(t0, t1);
        state.SetIterationTime(micros(t0, t1) / 1e6);
    }
    peers.clear();
    UnmapViewOfFile(record);
    CloseHandle(mapping);
    server.stop();
    hidden::stop_debug_window();
    state.SetItemsProcessed(state.iterations());
    const auto count = static_cast<double>(state.iterations());
    const double rate = count / (hub_us / 1e6);
    const double raw = count / (raw_us / 1e6);
    state.counters["events_per_s"] = rate;
    state.counters["raw_events_per_s"] = raw;
    state.counters["raw_over_hub"] = raw / rate;
}
BENCHMARK(BM_EventServerRate)
    ->ArgName("clients")
    ->Arg(10)
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mv::bench
