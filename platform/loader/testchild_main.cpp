// A program for the process tests.
//   report          writes what it was given to the session file
//                   "child-report.txt" and exits with 0
//   exit <n>        exits with n
//   block           waits until it is killed
//   load-exit <n>   loads the test library and ends by ExitProcess(n)
//   handles <h>...  writes to "child-report.txt" what each handle value (hex)
//                   names here: "<h>=process" (and "signalled" once it is),
//                   "<h>=file <first bytes>", or "<h>=none"
//   wait-event <name>  waits for the named event, then returns from main
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/handle_table.h"
#include "platform/core/session_root.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"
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
    if (argc >= 2 && std::strcmp(argv[1], "handles") == 0) {
        std::string report;
        for (int i = 2; i < argc; ++i) {
            const HANDLE h = static_cast<HANDLE>(std::strtoul(argv[i], nullptr, 16));
            auto object = mv::platform::handle_lookup(h);
            report += std::string(argv[i]) + "=";
            if (!object) {
                report += "none\n";
            } else if (std::strcmp(object->kind(), "process") == 0) {
                report += "process";
                if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) report += " signalled";
                report += "\n";
            } else {
                char data[64] = {};
                DWORD got = 0;
                ReadFile(h, data, sizeof data - 1, &got, nullptr);
                report += std::string(object->kind()) + " " + std::string(data, got) + "\n";
            }
        }
        return mv::platform::write_file_atomic(mv::platform::session_path("child-report.txt"),
                                               report)
                   ? 0
                   : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "wait-event") == 0) {
        HANDLE event = OpenEvent(SYNCHRONIZE, FALSE, argv[2]);
        if (!event) return 98;
        return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 ? 0 : 97;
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
