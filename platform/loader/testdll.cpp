// A library for the loader's tests. DllMain appends "attach" and "detach" to
// the file named by MV_TESTDLL_LOG, and refuses the attach while
// MV_TESTDLL_REFUSE is set.
#include <cstdio>
#include <cstdlib>

#include "platform/core/win_types.h"
#include "platform/loader/export_ordinals.h"

namespace {

int g_attached = 0;

void log_line(const char* what) {
    const char* path = std::getenv("MV_TESTDLL_LOG");
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", what);
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == 1) {
        log_line("attach");
        ++g_attached;
        return std::getenv("MV_TESTDLL_REFUSE") ? FALSE : TRUE;
    }
    if (reason == 0) log_line("detach");
    return TRUE;
}

int testdll_answer() {
    return 42;
}

int testdll_attached() {
    return g_attached;
}

// Ordinal 7 is testdll_answer; ordinal 8 names an export that is not there.
extern const MvExportOrdinal MvExportOrdinals[] = {
    {7, "testdll_answer"}, {8, "testdll_missing"}, {0, nullptr}};

}  // extern "C"
