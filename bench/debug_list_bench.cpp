// The debug window's list: a line inserted at the top while the oldest one
// at the bottom goes, with the list nearly empty and with it full (10,000
// lines); the two cost the same when insert and trim take constant time.
// And what a log line costs the thread that logs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "hidden/log/hide_log.h"
#include "platform/testing/test_root.h"
#include "platform/ui/controls.h"
#include "platform/ui/debug_window.h"
#include "platform/ui/dialog.h"
#include "platform/window/window.h"

namespace {

void BM_ListInsertAtTopAndTrim(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    DialogTemplate t;
    t.caption = "List";
    t.style = WS_POPUP;
    t.items = {{1000, WC_LISTBOX, "", 0}};
    const HWND dialog = CreateDialogIndirectParam(
        0, &t, 0, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0);
    const HWND list = dialog ? GetDlgItem(dialog, 1000) : 0;
    if (!list) return state.SkipWithError("no list box");
    const auto lines = static_cast<int>(state.range(0));
    const std::string line = "Hide PSTN Event: ;E00000040,00000005";
    for (int i = 0; i < lines; ++i)
        SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    for (auto _ : state) {
        SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(lines), 0);
    }
    DestroyWindow(dialog);
}
BENCHMARK(BM_ListInsertAtTopAndTrim)->ArgName("lines")->Arg(10)->Arg(10000);

// What a log line costs the thread that logs it, with the debug window on a
// thread of its own as in PvHide32: formatted, handed over, not waited for.
// Lines come one at a time, as a device event's do (the window's thread has
// taken the last one and sleeps), and only the call is timed.
void BM_LogLineFromAnotherThread(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    if (!mv::hidden::start_debug_window()) return state.SkipWithError("no debug window");
    const HWND window = FindWindow(nullptr, mv::ui::kDebugWindowTitle);
    int n = 0;
    for (auto _ : state) {
        // The window has taken every line so far (this send waits for it).
        SendMessage(window, WM_NULL, 0, 0);
        const auto t0 = std::chrono::steady_clock::now();
        mv::hidden::hide_log(" PSTN Event: ;E%.08lx,%.08lx", 64ul,
                             static_cast<unsigned long>(n++ & 15));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    mv::hidden::stop_debug_window();
}
BENCHMARK(BM_LogLineFromAnotherThread)->UseManualTime();

// The same line made and handed to a sink of the process's own: what the
// line costs before any hand-over.
void BM_LogLineToASink(benchmark::State& state) {
    mv::hidden::set_log_sink([](const std::string& line) { benchmark::DoNotOptimize(line); });
    int n = 0;
    for (auto _ : state)
        mv::hidden::hide_log(" PSTN Event: ;E%.08lx,%.08lx", 64ul,
                             static_cast<unsigned long>(n++ & 15));
    mv::hidden::set_log_sink(nullptr);
}
BENCHMARK(BM_LogLineToASink);

}  // namespace
