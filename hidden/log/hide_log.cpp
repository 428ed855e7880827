#include "hidden/log/hide_log.h"

#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "platform/core/log_file.h"
#include "platform/ui/debug_window.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

std::mutex g_sink_mutex;
LogSink g_sink;

std::thread g_debug_thread;
HWND g_debug_window = 0;

void append_to_file(const std::string& line) {
    platform::append_session_log(ui::kDebugLogFile, line);
}

// Every line the process logs, its own and those of the shared routines:
// to the test's sink, else to the debug window, else to the log file.
void route(const std::string& line) {
    LogSink sink;
    {
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink)
        sink(line);
    else if (!win32::send_to_debug_window(line, append_to_file))
        append_to_file(line);
}

[[maybe_unused]] const bool g_routed = [] {
    win32::set_debug_line_sink(route);
    return true;
}();

}  // namespace

void hide_log(const char* format, ...) {
    char text[kLogLineMax + 1];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    win32::debug_log_text(text);
}

void log_line_as_sent(const std::string& line) {
    win32::debug_log_line(line);
}

void set_log_sink(LogSink sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

std::string hide_log_path() {
    return ui::debug_log_path();
}

bool start_debug_window() {
    if (g_debug_thread.joinable() || FindWindow(nullptr, ui::kDebugWindowTitle)) return true;
    std::promise<HWND> made;
    auto window = made.get_future();
    // The window lives on a thread that does nothing but serve it, so a line
    // sent from any thread or process is taken at once.
    g_debug_thread = std::thread([&made] {
        const HWND w = ui::create_debug_window();
        made.set_value(w);
        if (!w) return;
        MSG msg{};
        while (GetMessage(&msg, 0, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    });
    g_debug_window = window.get();
    if (!g_debug_window) {
        g_debug_thread.join();
        return false;
    }
    return true;
}

void stop_debug_window() {
    if (!g_debug_thread.joinable()) return;
    PostMessage(g_debug_window, WM_CLOSE, 0, 0);
    g_debug_thread.join();
    g_debug_window = 0;
}

}  // namespace mv::hidden
