/*
 * Turns a text into one prefixed line, limits its length in wide form and again after the
 * conversion, and hands it to the link. LogLineF formats first and passes the result to LogLine as
 * plain text, so a percent sign brought in by an argument is not interpreted again.
 */
#include "tsp/remote_log.h"

#include <cstdarg>
#include <cstring>

#include "common/command_block.h"
#include "common/debug_log.h"
#include "common/system_commands.h"
#include "tsp/hidden_link.h"
#include "tsp/text_conversion.h"

namespace mv::tsp {

void LogLine(const WCHAR* text) {
    WCHAR line[win32::kDebugLineMax + 1];
    FormatText(line, win32::kDebugLineMax + 1, u"PvTsp%s", text ? text : u"");
    char ansi[kConversionLimit];
    if (!ToNarrow(ansi, line)) return;
    // The cut holds in the ANSI form too, after a whole character.
    std::size_t count = std::strlen(ansi);
    // If the byte at the limit has the top bits 10, the cut moves back to the nearest byte without
    // them.
    if (count > win32::kDebugLineMax) {
        count = win32::kDebugLineMax;
        while (count > 0 && (static_cast<unsigned char>(ansi[count]) & 0xC0) == 0x80) --count;
        ansi[count] = 0;
    }
    const DWORD length = static_cast<DWORD>(count + 1);
    TheHiddenLink().SendHiddenRequest(request_class::kCommand, 0, client_command::kLogLine, length,
                                      ansi, length);
}

void LogLineF(const WCHAR* format, ...) {
    WCHAR message[kFormattedLogChars];
    std::va_list args;
    va_start(args, format);
    FormatTextV(message, kFormattedLogChars, format, args);
    va_end(args);
    LogLine(message);
}

}  // namespace mv::tsp
