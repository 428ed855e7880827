// Text logs of the session that people read: one line a record, each with
// the time of day, appended with one write so that the lines of concurrent
// writers (threads or processes) never mix.
#pragma once

#include <string>
#include <string_view>

namespace mv::platform {

// Appends "hh:mm:ss.mmm <line>\n" to the file (made with mode 0600 when it
// is missing). Failures are silent: a log never stops its writer.
void append_log_line(const std::string& path, std::string_view line);

// The same for the log at `relative` below the session root (such as the
// debug log, "log/debug.log"; its folders are made as session_path makes
// them), whose file stays open between lines. It is opened again when the
// session root changes (a test's next root) and when the open file has been
// removed or moved away, so the lines always reach the log at the session's
// path.
void append_session_log(std::string_view relative, std::string_view line);

}  // namespace mv::platform
