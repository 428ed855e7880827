// The caller-ID display text: the one line the hidden application shows for
// the caller ("JOHN at 5551234", "(Blocked)", "Unknown"), and the log line
// of the raw caller-ID data. The call dialog, the status tips and the
// clients that show the caller use the same text.
//
// The data is the parameter stream of the device's long events 225 and 228
// (and of the IP-telephony application's event 225): each parameter is a
// type byte (0 ends the walk), a length byte and that many value bytes. The
// message headers 0x80 and 0x82 open a multiple-data message whose
// parameters follow inside them. A value that runs past the end of the data
// is cut to what remains and reads as empty; a type byte without its length
// byte ends the walk. The data is never written to and never read past its
// end.
//
// Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv::hidden {

// What the walk found.
struct CallerIdFields {
    std::string name;
    std::string number;
    std::string date;      // "DD/MM hh:mm", empty without a date
    bool absence = false;  // a parameter said why something is missing
};

CallerIdFields parse_caller_id(const std::uint8_t* data, std::size_t length);

// The display text of the fields: the name (in parentheses when it is the
// absence reason "Out Of Area" or "Blocked"), then " at " and the number
// when there is one; "Unknown" for nothing, unless an absence was marked
// (then the text stays empty).
std::string caller_id_text(const CallerIdFields& fields);

// parse_caller_id and caller_id_text in one.
std::string format_caller_id(const std::uint8_t* data, std::size_t length);

// " Caller-ID: " followed by every byte, printable ones (32 to 127) as they
// are and others as "[%.02X]".
std::string caller_id_log_line(const std::uint8_t* data, std::size_t length);

}  // namespace mv::hidden
