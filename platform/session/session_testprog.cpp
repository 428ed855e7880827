// A program for the session tests.
//   window agree|refuse   a top-level window that answers WM_QUERYENDSESSION
//                         so and writes "ended-<pid>" (WM_ENDSESSION's wParam)
//                         under the session root; runs until killed
//   report <name>         writes "ran-<name>" with its command line, then ends
//   block                 runs until killed, without a window
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/session_root.h"
#include "platform/loader/process.h"
#include "platform/window/window.h"

namespace {

bool g_agree = true;

LRESULT procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_QUERYENDSESSION) return g_agree ? TRUE : FALSE;
    if (msg == WM_ENDSESSION) {
        mv::platform::write_file_atomic(
            mv::platform::session_path("ended-" + std::to_string(getpid())),
            wparam ? "TRUE" : "FALSE");
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "window") == 0) {
        g_agree = std::strcmp(argv[2], "agree") == 0;
        WNDCLASS wc{};
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = "MvSessionTest";
        RegisterClass(&wc);
        HWND w = CreateWindowEx(0, "MvSessionTest", argv[2], 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        if (!w) return 2;
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "report") == 0)
        return mv::platform::write_file_atomic(
                   mv::platform::session_path(std::string("ran-") + argv[2]), GetCommandLine())
                   ? 0
                   : 1;
    if (argc >= 2 && std::strcmp(argv[1], "block") == 0)
        for (;;) pause();
    return 2;
}
