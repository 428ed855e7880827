// Reading the stand-in hidden application's log.
#include "phonectrl/testing/hub_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/session_root.h"

namespace mv::phonectrl::testing {
namespace {

// Turns the hub's text log back into values that tests can compare. read_hub_log keeps the block
// lines, takes each number out with field and decodes the hex data, while hub_pid looks only at
// the ready lines. Both read the file afresh on every call, so a test can poll them through
// eventually while the hub is still writing.
std::string log_path(const std::string& path) {
    return path.empty() ? platform::session_path("fake_hub.log") : path;
}

// The value after "name=" in a line.
std::string field(const std::string& line, const std::string& name) {
    // The leading space makes the name match from its start, not as the tail of a longer one. A
    // missing field gives an empty text, which read_hub_log turns into 0.
    const std::size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    // For the last field find returns npos; the count is then still huge and substr stops at the
    // end of the line.
    return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

std::string HubBlock::describe() const {
    char head[64];
    std::snprintf(head, sizeof head, "0x%04lx %lu %lu [", static_cast<unsigned long>(request_class),
                  static_cast<unsigned long>(command), static_cast<unsigned long>(parameter));
    std::string out = head;
    // The bytes are taken as unsigned, since a negative char would be widened and print as
    // FFFFFF80 instead of 80. A zero byte comes out as \x00.
    for (unsigned char c : data) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "]";
}

std::vector<HubBlock> read_hub_log(const std::string& path) {
    std::vector<HubBlock> blocks;
    // If the log doesn't exist yet, the loop ends at once and the result is empty.
    std::ifstream in(log_path(path));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("block ", 0) != 0) continue;
        HubBlock b;
        b.request_class =
            static_cast<DWORD>(std::strtoul(field(line, "class").c_str(), nullptr, 10));
        b.command = static_cast<DWORD>(std::strtoul(field(line, "command").c_str(), nullptr, 10));
        b.parameter =
            static_cast<DWORD>(std::strtoul(field(line, "parameter").c_str(), nullptr, 10));
        b.default_result =
            static_cast<LONG>(std::strtol(field(line, "default").c_str(), nullptr, 10));
        // This is the length the sender stated; data holds the bytes the hub logged within its
        // bound, so the two can differ.
        b.length = static_cast<DWORD>(std::strtoul(field(line, "length").c_str(), nullptr, 10));
        b.client = static_cast<LONG>(std::strtol(field(line, "client").c_str(), nullptr, 10));
        const std::string hex = field(line, "data");
        // Two digits make one byte, so "6100" gives 'a' and a zero byte. An odd last digit is left
        // out.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            b.data.push_back(
                static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        blocks.push_back(std::move(b));
    }
    return blocks;
}

int hub_pid(const std::string& path) {
    std::ifstream in(log_path(path));
    int pid = -1;
    // The hub appends to its log, so the last match belongs to the newest hub. The 10 skips "ready
    // pid=".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ready pid=", 0) == 0) pid = std::atoi(line.c_str() + 10);
    return pid;
}

bool eventually(const std::function<bool()>& condition, int guard_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
    // The condition is asked before the clock, so it gets at least one try even with a guard of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace mv::phonectrl::testing
