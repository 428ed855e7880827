/*
 * Cuts each log line to kLogLineMax and hands it to the sink if one is set, or else appends it to
 * the session's log file, opened anew for each line; a file that cannot be opened drops the line
 * silently.
 */
#include "hidden/hide_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/core/session_root.h"

namespace mv::hidden {
namespace {

std::mutex g_sink_mutex;
LogSink g_sink;

void append_to_file(const std::string& line) {
    const std::string path = hide_log_path();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    // O_APPEND makes one write of a short line land whole after the others.
    const ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

void emit(std::string line) {
    if (line.size() > kLogLineMax) line.resize(kLogLineMax);
    // Held while the sink runs, so lines do not mix and the sink cannot be replaced in mid-call. A
    // sink must not log or call set_log_sink itself, as this mutex is not recursive.
    std::lock_guard lock(g_sink_mutex);
    if (g_sink)
        g_sink(line);
    else
        append_to_file(line);
}

}  // namespace

void hide_log(const char* format, ...) {
    char text[kLogLineMax + 1];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    emit(std::string("Hide") + text);
}

void log_line_as_sent(const std::string& line) {
    emit(line);
}

void set_log_sink(LogSink sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

std::string hide_log_path() {
    return platform::session_path("log/PvHide32.log");
}

}  // namespace mv::hidden
