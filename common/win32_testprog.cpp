// A program the tests of the shared routines start.
//   report ...     writes its arguments and show value to the session file
//                  "testprog-report.txt", one line each, and exits with 0
//   wait <go> <up> sets the named event <up>, waits until <go> is set, then
//                  exits with 5
#include <cstring>
#include <string>

#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/process.h"

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "wait") == 0) {
        const HANDLE go = OpenEvent(SYNCHRONIZE, FALSE, argv[2]);
        const HANDLE up = OpenEvent(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (!go || !up) return 1;
        SetEvent(up);
        WaitForSingleObject(go, INFINITE);
        return 5;
    }
    std::string report;
    for (int i = 1; i < argc; ++i) report += std::string(argv[i]) + "\n";
    STARTUPINFO si{};
    GetStartupInfo(&si);
    report +=
        "show=" + std::to_string(si.dwFlags & STARTF_USESHOWWINDOW ? si.wShowWindow : -1) + "\n";
    return mv::platform::write_file_atomic(mv::platform::session_path("testprog-report.txt"),
                                           report)
               ? 0
               : 1;
}
