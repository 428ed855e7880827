// Kernel objects: the cost of waking another thread through a named event.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/kobj/kernel_objects.h"
#include "platform/testing/test_root.h"

namespace {

// One round trip: this thread sets "ping" and waits for "pong"; the partner
// thread waits for "ping" and sets "pong". Both are named auto-reset events,
// as a client's event is.
void BM_NamedEventRoundTrip(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, "BenchPing");
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, "BenchPong");
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        HANDLE p = OpenEvent(EVENT_ALL_ACCESS, FALSE, "BenchPing");
        HANDLE q = OpenEvent(EVENT_ALL_ACCESS, FALSE, "BenchPong");
        while (WaitForSingleObject(p, INFINITE) == WAIT_OBJECT_0 && !stop) SetEvent(q);
        CloseHandle(p);
        CloseHandle(q);
    });
    for (auto _ : state) {
        SetEvent(ping);
        if (WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) {
            state.SkipWithError("partner did not answer");
            break;
        }
    }
    stop = true;
    SetEvent(ping);
    partner.join();
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(BM_NamedEventRoundTrip)->UseRealTime();

}  // namespace
