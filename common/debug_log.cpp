#include "common/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/window/window.h"

namespace mv::win32 {
namespace {

std::mutex g_window_mutex;
HWND g_window = 0;

std::mutex g_sink_mutex;
DebugLineSink g_sink;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool begins_with(std::string_view subject, std::string_view verb) {
    if (subject.size() < verb.size()) return false;
    for (std::size_t i = 0; i < verb.size(); ++i)
        if (upper(subject[i]) != verb[i]) return false;
    return true;
}

// The debug window as last found, found again when it has gone.
HWND debug_window() {
    std::lock_guard lock(g_window_mutex);
    if (!g_window || !IsWindow(g_window)) g_window = FindWindow(nullptr, kDebugWindowTitle);
    return g_window;
}

}  // namespace

std::string debug_line(std::string_view text) {
    std::string line;
    if (!begins_with(text, kTapiProviderLinePrefix) && !begins_with(text, kIpProviderLinePrefix))
        line = kOwnLinePrefix;
    line.append(text.substr(0, kDebugLineMax));
    if (line.size() > kDebugLineMax) line.resize(kDebugLineMax);
    return line;
}

bool send_to_debug_window(const std::string& line) {
    const HWND window = debug_window();
    return window &&
           SendMessage(window, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())) >= 0;
}

void debug_log_line(std::string_view text) {
    const std::string line(text.substr(0, kDebugLineMax));
    // The sink runs without the lock: a send to the debug window serves the
    // messages sent to this thread meanwhile, and their handlers log too.
    DebugLineSink sink;
    {
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink)
        sink(line);
    else
        send_to_debug_window(line);
}

void debug_log_text(std::string_view text) {
    debug_log_line(debug_line(text));
}

void debug_log(const char* format, ...) {
    char text[kDebugLineMax + 1];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debug_log_text(text);
}

void set_debug_line_sink(DebugLineSink sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

int prefix_matches(const char* subject, const char* verb) {
    return begins_with(subject ? subject : "", verb ? verb : "") ? 1 : 0;
}

void copy_text(char* destination, std::size_t size, const char* source) {
    if (!destination || size == 0) return;
    const std::size_t n = source ? strnlen(source, size - 1) : 0;
    if (n) std::memcpy(destination, source, n);
    destination[n] = '\0';
}

std::size_t text_length(const char* text) {
    return text ? std::strlen(text) : 0;
}

}  // namespace mv::win32
