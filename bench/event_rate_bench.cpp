// The event server's sustained rate to 10 client processes: the hidden
// application's writer (with its debug window running in the process, as in
// PvHide32) writes an event, every client is woken by its named event and
// reads it, and the next event is written once the last reader has taken
// it. The baseline of the same run: a 604-byte record written to 10 reader
// processes over Unix sockets, each answering one byte.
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

// Seconds for `count` records to `readers` raw readers.
double raw_rate(const std::string& root, int readers, std::size_t count) {
    const std::string path = root + "/fan.sock";
    const int listener = listen_unix(path);
    if (listener < 0) return 0;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<int> fds;
    for (int i = 0; i < readers; ++i) {
        auto p = start_peer({"raw-reader", path, std::to_string(kEventBytes), "ack"});
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (!p || fd < 0) return 0;
        peers.push_back(std::move(p));
        fds.push_back(fd);
    }
    close(listener);
    std::uint8_t record[kEventBytes] = {}, ack;
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        for (int fd : fds)
            if (!write_all(fd, record, sizeof record)) return 0;
        for (int fd : fds)
            if (!read_all(fd, &ack, 1)) return 0;
    }
    const double seconds = micros(t0, Clock::now()) / 1e6;
    for (int fd : fds) close(fd);
    return seconds;
}

void BM_EventServerRate(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    mv::testing::ScopedTestRoot root;
    const auto count = static_cast<std::size_t>(state.max_iterations);
    const double raw_seconds = raw_rate(root.path(), clients, count);
    if (raw_seconds <= 0) return state.SkipWithError("the raw baseline failed");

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
    const auto t0 = Clock::now();
    for (auto _ : state) {
        server.write_pstn_event(device_event::kDtmf, digit++ & 15);
        while (load_kind(record) != record_kind::kEmpty) sched_yield();
    }
    const double seconds = micros(t0, Clock::now()) / 1e6;
    peers.clear();
    UnmapViewOfFile(record);
    CloseHandle(mapping);
    server.stop();
    hidden::stop_debug_window();
    state.SetItemsProcessed(state.iterations());
    const double rate = static_cast<double>(count) / seconds;
    const double raw = static_cast<double>(count) / raw_seconds;
    state.counters["events_per_s"] = rate;
    state.counters["raw_events_per_s"] = raw;
    state.counters["raw_over_hub"] = raw / rate;
}
BENCHMARK(BM_EventServerRate)
    ->ArgName("clients")
    ->Arg(10)
    ->Iterations(3000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mv::bench
