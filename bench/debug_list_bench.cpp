// The debug window's list: a line inserted at the top while the oldest one
// at the bottom goes, with the list nearly empty and with it full (10,000
// lines). The two cost the same when insert and trim take constant time.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/testing/test_root.h"
#include "platform/ui/controls.h"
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

}  // namespace
