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

}  // namespace mv::platform
