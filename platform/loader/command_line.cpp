// Windows command lines: splitting into arguments and quoting.
#include <string>

#include "platform/loader/process.h"

namespace mv::platform {
namespace {

// Only space and tab part arguments. A newline does not, even outside quotes.
bool blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && blank(line[i])) ++i;
    // An empty or all-blank line gives an empty list, not a list holding an empty program name.
    if (i == n) return out;

    // The program name: quotes group, nothing is escaped.
    std::string program;
    bool quoted = false;
    for (; i < n; ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && blank(c)) break;
        program += c;
    }
    out.push_back(std::move(program));

    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i == n) break;
        std::string arg;
        bool in_quotes = false;
        while (i < n) {
            char c = line[i];
            if (!in_quotes && blank(c)) break;
            if (c == '\\') {
                // The whole run is counted first, since backslashes are special only when a quote
                // follows the run.
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    // An odd run makes the quote plain text. After an even run the quote stays at
                    // i, and the next turn opens or closes a group with it.
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (in_quotes && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';  // "" inside quotes: a literal quote
                    i += 2;
                    continue;
                }
                in_quotes = !in_quotes;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

std::string quote_argument(std::string_view arg) {
    // An empty argument must be quoted or it would vanish. Backslashes alone need no quotes, as
    // split_command_line keeps them when no quote follows.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(arg);
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            // n backslashes before a quote become 2n + 1: one becomes three, read back as one
            // backslash and a literal quote.
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');  // before the closing quote
    out += '"';
    return out;
}

std::string build_command_line(std::string_view program,
                               const std::vector<std::string>& arguments) {
    std::string out;
    // Quoted but not escaped, because split_command_line reads the first word without escapes.
    if (program.find_first_of(" \t") != std::string_view::npos || program.empty()) {
        out = "\"";
        out += program;
        out += '"';
    } else {
        out = program;
    }
    for (const std::string& arg : arguments) {
        out += ' ';
        out += quote_argument(arg);
    }
    return out;
}

}  // namespace mv::platform
