// The hidden application's debug log. Every line begins with "Hide"; an "!"
// right after it marks an error, a blank information. A line holds at most
// 149 characters.
//
// Lines are inserted at the top of the list box of the session's debug
// window ("PvHide32 debug window"), which keeps them and writes them to the
// session's log file; the hidden application runs that window on a thread
// of its own (start_debug_window). While there is no debug window the lines
// are appended to the log file directly. Tests may set a sink of their own.
//
// The lines are made and sent by the shared log routine (common/debug_log.h),
// and the lines that the shared routines log themselves take the same way.
#pragma once

#include <functional>
#include <string>

#include "common/debug_log.h"

namespace mv::hidden {

inline constexpr std::size_t kLogLineMax = win32::kDebugLineMax;

// Formats a text and logs it as the shared routine makes its line ("Hide"
// before it, unless it is a provider's line; cut to 149 characters).
void hide_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a line as it is (cut to 149 characters): lines of clients that come
// through the command channel with their own prefix.
void log_line_as_sent(const std::string& line);

// Where the lines go instead of the debug window; an empty sink restores it.
using LogSink = std::function<void(const std::string& line)>;
void set_log_sink(LogSink sink);

// The session's log file.
std::string hide_log_path();

// Runs the debug window on a thread of its own, unless the session has one
// already; stop_debug_window ends the one it started.
bool start_debug_window();
void stop_debug_window();

}  // namespace mv::hidden
