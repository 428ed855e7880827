// A program for the process tests.
//   report          writes what it was given to the session file
//                   "child-report.txt" and exits with 0
//   exit <n>        exits with n
//   block           waits until it is killed
//   load-exit <n>   loads the test library and ends by ExitProcess(n)
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/session_root.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "exit") == 0) return argc >= 3 ? std::atoi(argv[2]) : 0;
    if (argc >= 3 && std::strcmp(argv[1], "load-exit") == 0) {
        if (!LoadLibrary("mv_loader_testdll.dll")) return 99;
        ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
    }
    if (argc >= 2 && std::strcmp(argv[1], "block") == 0) {
        for (;;) pause();
    }
    std::string report;
    for (int i = 0; i < argc; ++i) report += "arg=" + std::string(argv[i]) + "\n";
    report += "cmdline=" + std::string(GetCommandLine()) + "\n";
    char buf[MAX_PATH];
    GetModuleFileName(0, buf, sizeof buf);
    report += "module=" + std::string(buf) + "\n";
    GetCurrentDirectory(sizeof buf, buf);
    report += "cwd=" + std::string(buf) + "\n";
    STARTUPINFO si;
    GetStartupInfo(&si);
    report +=
        "show=" + std::to_string(si.dwFlags & STARTF_USESHOWWINDOW ? si.wShowWindow : -1) + "\n";
    return mv::platform::write_file_atomic(mv::platform::session_path("child-report.txt"), report)
               ? 0
               : 1;
}
