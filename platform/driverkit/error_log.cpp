/*
 * Turns a driver's error-log entry into one line of text and appends it to the session's event
 * log. Drivers register their message tables by source name; writing an entry looks up the text
 * for its code, fills in the strings and adds the optional status and data parts. The tables are
 * shared between threads behind one mutex.
 */
#include "platform/driverkit/error_log.h"

#include <cstdio>
#include <mutex>

#include "platform/core/log_file.h"
#include "platform/core/session_root.h"

namespace mv::dk {
namespace {

std::mutex g_mutex;
std::map<std::string, MessageTable> g_tables;

// The top two bits of the code hold the severity: 0xC0070003 shifted right by 30 gives 3, an
// error.
const char* severity(std::uint32_t code) {
    switch (code >> 30) {
        case 3:
            return "Error";
        case 2:
            return "Warning";
        case 1:
            return "Information";
        default:
            return "Success";
    }
}

}  // namespace

void register_message_table(const std::string& source, MessageTable table) {
    std::lock_guard lock(g_mutex);
    // A second table for the same source replaces the first one whole; the two are not merged.
    g_tables[source] = std::move(table);
}

std::string format_error_log_message(const std::string& source, const ErrorLogEntry& entry) {
    std::string text;
    {
        std::lock_guard lock(g_mutex);
        auto t = g_tables.find(source);
        if (t != g_tables.end()) {
            auto m = t->second.find(entry.code);
            // The text is copied while the lock is held, so a table replaced later cannot pull it
            // away during the formatting.
            if (m != t->second.end()) text = m->second;
        }
    }
    if (text.empty()) {
        for (std::size_t i = 0; i < entry.strings.size(); ++i)
            text += (i ? " " : "") + entry.strings[i];
        return text;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One digit is read, so "%10" is insertion 1 followed by a plain "0". A "%" before
        // anything else, or at the very end, is copied as it stands.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            std::size_t n = static_cast<std::size_t>(text[i + 1] - '0');
            if (n == 1)
                out += entry.device_name;
            else if (n - 2 < entry.strings.size())
                out += entry.strings[n - 2];
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

void write_error_log_entry(const std::string& source, const ErrorLogEntry& entry) {
    char head[64];
    std::snprintf(head, sizeof head, " 0x%08X %s ", entry.code, severity(entry.code));
    std::string line = source + head + format_error_log_message(source, entry);
    if (entry.final_status) {
        char status[32];
        std::snprintf(status, sizeof status, " status 0x%08X",
                      static_cast<std::uint32_t>(entry.final_status));
        line += status;
    }
    if (!entry.dump_data.empty()) {
        line += " data";
        for (std::uint8_t b : entry.dump_data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", b);
            line += hex;
        }
    }
    platform::append_log_line(event_log_path(), line);
}

std::string event_log_path() {
    return platform::session_path("log/event.log");
}

}  // namespace mv::dk
