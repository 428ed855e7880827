/*
 * Cuts the program's own name off a command line and turns the remaining text into the mode the
 * uninstaller runs in. The tail that command_line_tail returns has the form parse_command_line
 * expects; that function tests the fixed prefixes first and splits anything else into arguments.
 * Both work on their text alone and share no state.
 */
#include <cctype>

#include "install/uninst/uninstall_app.h"
#include "platform/core/win_errors.h"
#include "platform/loader/process.h"

namespace mv::uninst {

CommandLine parse_command_line(const std::string& text) {
    CommandLine line;
    size_t start = text.find_first_not_of(' ');
    const std::string t = start == std::string::npos ? "" : text.substr(start);
    auto lower = [&](size_t i) { return std::tolower(static_cast<unsigned char>(t[i])); };
    if (t.empty()) return line;
    if (t.size() >= 4 && t[0] == '-' && lower(1) == 'p' && lower(2) == 'n' && lower(3) == 'p') {
        line.mode = Mode::Devices;
        return line;
    }
    if (t.size() >= 2 && t[0] == '-' && t[1] == 'U') {
        line.mode = Mode::DeferredRun;
        std::string path = t.substr(2);
        while (!path.empty() && path.back() == ' ') path.pop_back();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
            path = path.substr(1, path.size() - 2);
        line.list_path = path;
        return line;
    }
    line.mode = Mode::WaitingChild;
    line.args = mv::platform::split_command_line(t);
    return line;
}

std::string command_line_tail(const std::string& whole) {
    size_t i = whole.find_first_not_of(' ');
    if (i == std::string::npos) return {};
    if (whole[i] == '"') {
        const size_t close = whole.find('"', i + 1);
        // Without a closing quote the whole text counts as the name, and the tail is empty.
        i = close == std::string::npos ? whole.size() : close + 1;
    } else {
        const size_t blank = whole.find(' ', i);
        i = blank == std::string::npos ? whole.size() : blank;
    }
    const size_t rest = whole.find_first_not_of(' ', i);
    return rest == std::string::npos ? std::string() : whole.substr(rest);
}

}  // namespace mv::uninst
