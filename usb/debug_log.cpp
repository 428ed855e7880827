#include "usb/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/window/list_messages.h"
#include "platform/window/window.h"

namespace mv::kdxusb {

namespace {

constexpr char kDebugWindowTitle[] = "PvHide32 debug window";
std::atomic<HWND> g_window{0};

}  // namespace

bool find_debug_window() {
    HWND w = g_window.load();
    if (w && IsWindow(w)) return true;
    w = FindWindow(nullptr, kDebugWindowTitle);
    g_window.store(w);
    return w != 0;
}

bool debug_window_known() {
    return g_window.load() != 0;
}

void forget_debug_window() {
    g_window.store(0);
}

void log_line(const char* format, ...) {
    HWND w = g_window.load();
    if (!w) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A debug window of this process takes the line on its own thread
    // without the caller waiting; any other is sent the line.
    const auto text = reinterpret_cast<LPARAM>(line);
    if (!mv::platform::win::send_without_waiting(w, LB_INSERTSTRING, 0, text))
        SendMessage(w, LB_INSERTSTRING, 0, text);
}

}  // namespace mv::kdxusb
