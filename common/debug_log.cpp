#include "common/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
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

// The debug window as last found; searched when none is known, or `again`
// when a line could not be delivered to the one found. `searched` tells
// whether it was searched now.
HWND debug_window(bool again, bool* searched = nullptr) {
    std::lock_guard lock(g_window_mutex);
    const bool search = !g_window || again;
    if (search) g_window = FindWindow(nullptr, kDebugWindowTitle);
    if (searched) *searched = search;
    return g_window;
}

// Hands the line to the window's thread when the window is this process's
// (without waiting for it), else sends it; false when the window has gone.
bool deliver(HWND window, const std::string& line, const DebugLineSink& undelivered) {
    std::function<void()> lost;
    if (undelivered) lost = [undelivered, line] { undelivered(line); };
    const auto text = reinterpret_cast<LPARAM>(line.c_str());
    if (platform::win::send_without_waiting(window, LB_INSERTSTRING, 0, text, std::move(lost)))
        return true;
    SetLastError(0);
    const LRESULT r = SendMessage(window, LB_INSERTSTRING, 0, text);
    return r >= 0 && GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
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

bool send_to_debug_window(const std::string& line, const DebugLineSink& undelivered) {
    bool searched = false;
    HWND window = debug_window(false, &searched);
    if (window && deliver(window, line, undelivered)) return true;
    if (searched) return false;
    // The one found has gone: look once more.
    window = debug_window(true);
    return window && deliver(window, line, undelivered);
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
