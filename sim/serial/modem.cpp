/*
 * Gathers the PC's readable bytes into a line until a carriage return, then records the line and
 * sends the fixed answer if it begins with AT.
 */
#include "sim/serial/modem.h"

#include <algorithm>
#include <cctype>

namespace mv::sim::serial {

void Modem::byte_from_pc(std::uint8_t byte, bool readable, MachineTime at) {
    if (!readable) return;
    if (byte != '\r') {
        // A line longer than any command is not one.
        if (line_.size() < kLineLimit) line_ += static_cast<char>(byte);
        return;
    }
    std::string line;
    // The swap empties the buffer before the check, so a rejected line leaves nothing behind for
    // the next command.
    line.swap(line_);
    const bool command = line.size() >= 2 &&
                         std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
                         std::toupper(static_cast<unsigned char>(line[1])) == 'T';
    if (!command) return;
    commands_.push_back(line);
    answer("\r\nOK\r\n", at);
}

std::uint8_t Modem::modem_status() {
    return kMsrCts | kMsrDsr;
}

void Modem::answer(const char* text, MachineTime at) {
    // Starting no earlier than the line's free time keeps the answer behind bytes still on it.
    MachineTime start = std::max(at, uart_.line_free_at());
    for (const char* p = text; *p; ++p) {
        uart_.line_byte(static_cast<std::uint8_t>(*p), start);
        start = uart_.line_free_at();
    }
}

}  // namespace mv::sim::serial
