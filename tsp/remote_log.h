// The provider's log: each line goes to the hidden application as command
// 0x10FF of the command channel (class 3), parameter and data length the
// line's length with its terminator, and appears in its debug window and log
// file as sent. A line is "PvTsp" followed by the text, cut at the one limit
// of the debug log (149 characters); an "!" after the prefix marks an
// error, a blank progress. While the event record holds no hidden window
// the line is dropped.
#pragma once

#include "platform/wide/wide.h"

namespace mv::tsp {

// The room of a formatted message before it becomes a line.
inline constexpr std::size_t kFormattedLogChars = 200;

// Logs a text as it is: it is never taken as a format.
void LogLine(const WCHAR* text);
// Formats a message of the provider's own (tsp/text_conversion.h's
// conversions), cut at 199 characters, and logs it.
void LogLineF(const WCHAR* format, ...);

}  // namespace mv::tsp
