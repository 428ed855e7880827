// The hidden application's debug log. Every line begins with "Hide"; an "!"
// right after it marks an error, a blank information. A line holds at most
// 149 characters. Lines go to the sink set by the debug window; until one is
// set they are appended to the session's log file, one write per line, so
// that the lines of every process of the session stay whole.
#pragma once

#include <functional>
#include <string>

namespace mv::hidden {

inline constexpr std::size_t kLogLineMax = 149;

// Formats a line, puts "Hide" before it, cuts it to 149 characters and
// writes it.
void hide_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a line as it is (cut to 149 characters): lines of clients that come
// through the command channel with their own prefix.
void log_line_as_sent(const std::string& line);

// Where the lines go: the debug window takes them over with a sink of its
// own; an empty sink restores the log file.
using LogSink = std::function<void(const std::string& line)>;
void set_log_sink(LogSink sink);

// The session's log file.
std::string hide_log_path();

}  // namespace mv::hidden
