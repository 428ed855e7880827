/*
 * Decodes a run of type, length and value bytes into one line of log text. caller_id_text walks
 * the stream once; field copies plain values, and absence_field handles the types whose value may
 * be a one-letter reason instead. A later parameter replaces an earlier one for the same field,
 * and the message-waiting text is returned when name and number both end up empty.
 */
#include "tester/caller_id_text.h"

#include <algorithm>

namespace mv::vetwiz {
namespace {

std::string field(const BYTE* value, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(value), std::min(length, kCallerIdFieldMax));
}

// A one-character absence reason names why there is no value; any other
// single character leaves the field as it was.
void absence_field(std::string& out, const BYTE* value, std::size_t length) {
    if (length != 1) {
        out = field(value, length);
    } else if (value[0] == 'O') {
        out = "Out Of Area";
    } else if (value[0] == 'P') {
        out = "Blocked";
    }
}

const char* message_waiting(bool on) {
    return on ? "Visual Message Waiting ON" : "Visual Message Waiting OFF";
}

}  // namespace

std::string caller_id_text(const BYTE* data, std::size_t length) {
    std::string name, number, waiting;
    bool multi_format = false;
    if (data == nullptr) length = 0;
    std::size_t pos = 0;
    // Needs a type and a length byte, so a lone last byte ends the walk.
    while (pos + 1 < length && data[pos] != 0) {
        const BYTE type = data[pos];
        const BYTE* value = data + pos + 2;
        // Clips the declared length to the bytes left: 200 declared with 3 remaining gives 3, and
        // pos then lands on the end.
        const std::size_t size = std::min<std::size_t>(data[pos + 1], length - (pos + 2));
        switch (type) {
            case 2:
            case 3:
                number = field(value, size);
                break;
            case 7:
                name = field(value, size);
                break;
            case 4:
                if (multi_format) {
                    absence_field(number, value, size);
                } else if (size > 8) {
                    // Without a header the first 8 characters are skipped: "12251830P" leaves "P",
                    // which reads as Blocked.
                    absence_field(number, value + 8, size - 8);
                }
                break;
            case 8:
                absence_field(name, value, size);
                break;
            case 6:
                waiting = message_waiting(size > 0 && value[0] == 0x42);
                break;
            case 11:
                waiting = message_waiting(size > 0 && value[0] != 0);
                break;
            case 0x80:
            case 0x82:
                // A message header: its parameters follow at once.
                multi_format = true;
                // Steps over the two header bytes alone, so this same loop reads the parameters
                // inside.
                pos += 2;
                continue;
            case 0x84:
                multi_format = true;
                if (size > 8) absence_field(number, value + 8, size - 8);
                break;
            default:
                break;
        }
        pos += 2 + size;
    }
    if (name.empty() && number.empty() && !waiting.empty()) return waiting;
    return "Caller-ID: Name=[" + name + "] Phone=[" + number + "]";
}

}  // namespace mv::vetwiz
