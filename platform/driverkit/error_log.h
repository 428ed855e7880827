// Error-log entries of the drivers, kept in the session's event log
// ("log/event.log" under the session root), one line an entry:
//
//   <time> <source> 0x<code> <Error|Warning|Information> <message> [status 0x<final status>] [data
//   <hex bytes>]
//
// The message is the driver's message-table text for the code with its
// insertion strings put in ("%2" is the first string, "%3" the second ...;
// "%1" is the device's name); a code the table lacks shows its strings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::dk {

// A driver's message table, by event code.
using MessageTable = std::map<std::uint32_t, std::string>;

void register_message_table(const std::string& source, MessageTable table);

struct ErrorLogEntry {
    std::uint32_t code = 0;
    NTSTATUS final_status = 0;
    std::string device_name;           // %1
    std::vector<std::string> strings;  // %2, %3 ...
    std::vector<std::uint8_t> dump_data;
};

void write_error_log_entry(const std::string& source, const ErrorLogEntry& entry);

// The message of an entry as the log shows it.
std::string format_error_log_message(const std::string& source, const ErrorLogEntry& entry);

std::string event_log_path();

}  // namespace mv::dk
