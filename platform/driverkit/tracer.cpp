/*
 * Formats a line and appends it to the debug log, unless the tracer is disconnected or the level
 * is above the output level. The text is cut at 511 characters before the name is put in front.
 */
#include "platform/driverkit/tracer.h"

#include <cstdarg>
#include <cstdio>

#include "platform/core/log_file.h"
#include "platform/core/session_root.h"

namespace mv::dk {

void Tracer::trace(int level, const char* format, ...) const {
    if (!connected() || level > output_level()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::append_log_line(platform::session_path("log/debug.log"), name_ + ": " + text);
}

}  // namespace mv::dk
