// Text logs of the session that people read, such as the debug log
// ("log/debug.log"): one line a record, each with the time of day, appended
// with one write so that the lines of concurrent writers (threads or
// processes) never mix.
//
// The file stays open between lines. It is opened again when the session
// root changes (a test's next root) and when the open file has been removed
// or renamed away, so the lines always reach the log at the session's path.
#pragma once

#include <string_view>

namespace mv::platform {

// Appends "hh:mm:ss.mmm <line>\n" to the file at `relative` below the
// session root (made with mode 0600, its folders as session_path makes
// them). Failures are silent: a log never stops its writer.
void append_session_log(std::string_view relative, std::string_view line);

}  // namespace mv::platform
