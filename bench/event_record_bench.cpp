// The event records: what one client event costs the hidden application's
// writer (with its named-event wake-ups) and a client's read of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/event_client.h"
#include "hidden/event_server/event_server.h"
#include "hidden/log/hide_log.h"
#include "platform/testing/test_root.h"

namespace {

// One event written for `clients` clients of this process, and read by each.
void BM_EventWriteAndRead(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    mv::hidden::set_log_sink([](const std::string&) {});
    mv::hidden::EventServer server;
    if (server.start(0x1234, nullptr) != 1) {
        state.SkipWithError("the event server did not start");
        return;
    }
    std::vector<std::unique_ptr<mv::EventClient>> clients;
    for (int i = 0; i < state.range(0); ++i) {
        clients.push_back(std::make_unique<mv::EventClient>(mv::EventChannel::Pstn));
        clients.back()->attach();
    }
    std::uint8_t data[200];
    for (auto _ : state) {
        server.write_pstn_event(118, 0);
        for (auto& c : clients) benchmark::DoNotOptimize(c->read(data, sizeof data));
    }
    clients.clear();
    server.stop();
    mv::hidden::set_log_sink(nullptr);
}
BENCHMARK(BM_EventWriteAndRead)->Arg(0)->Arg(1)->Arg(3);

}  // namespace
