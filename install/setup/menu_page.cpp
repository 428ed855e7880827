/*
 * Turns a page file into the menu's lines for one Windows system. LoadMenuPage reads the line
 * count and each line's text from the INI file, and parse_menu_line splits that text into
 * position, label and command. The tokens before the label are compared with the given system to
 * set the line's two flags. running_system supplies that system for the session, while tests can
 * pass any other.
 */
#include "install/setup/menu_page.h"

#include <vector>

#include "common/os_class.h"
#include "platform/core/file_attributes.h"
#include "platform/ini/profile.h"
#include "platform/paths/win_paths.h"

namespace mv::setup {
namespace {

constexpr char kSection[] = "General";

// The fields split at "|"; the last holds the rest of the text.
std::vector<std::string> split_fields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Stops after three bars, so bars in the command survive: "1|2|Run|prog.exe a|b" gives the
    // command "prog.exe a|b".
    while (fields.size() < 3) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string::npos) break;
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    // Runs even for empty text, so the result has one to four fields.
    fields.push_back(text.substr(start));
    return fields;
}

// The value of the field's decimal digits, every other character skipped.
int digits_value(const std::string& field) {
    // A minus sign is skipped like any other character: "3-0" gives 30. The cap is applied after
    // each digit, so the next multiplication stays near 10 million and cannot overflow.
    long value = 0;
    for (char c : field)
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 1000000) value = 1000000;  // far outside any window
        }
    return static_cast<int>(value);
}

// The system code at `at`, or none.
bool code_at(const std::string& s, std::size_t at, PageSystem* code) {
    // compare throws if `at` is beyond the end of the string. Callers pass at most the size
    // itself, where no code matches.
    if (s.compare(at, 2, "95") == 0) {
        *code = PageSystem::Win95;
    } else if (s.compare(at, 2, "98") == 0) {
        *code = PageSystem::Win98;
    } else if (s.compare(at, 2, "NT") == 0) {
        *code = PageSystem::NT4;
    } else if (s.compare(at, 2, "2K") == 0) {
        *code = PageSystem::NT5;
    } else {
        return false;
    }
    return true;
}

// Applies the tokens at the start of the third field; the label is what
// follows them.
std::string apply_tokens(const std::string& f, PageSystem system, MenuLine& line) {
    // Without a leading mark the whole field is the label, even if it begins with a code, and the
    // line is active on each system.
    if (f.empty() || (f[0] != '#' && f[0] != '@')) {
        line.enabled = true;
        line.visible = true;
        return f;
    }
    std::size_t at = 0;
    bool after_code = false;
    while (at < f.size()) {
        char mark = '#';
        PageSystem code;
        if (f[at] == '#' || f[at] == '@') {
            // A mark followed by anything else ends the tokens and is dropped.
            if (!code_at(f, at + 1, &code)) return f.substr(at + 1);
            mark = f[at];
            at += 3;
        } else if (after_code && code_at(f, at, &code)) {
            at += 2;  // a further code without its own mark counts as "#"
        } else {
            break;
        }
        after_code = true;
        // enabled is set before visible is worked out, because "@" shows a line just where it is
        // enabled. With "#NT@2KFoo", "#NT" makes the line visible everywhere and enables it on
        // NT4; "@2K" then enables it on NT5.
        if (code == system) line.enabled = true;
        if (mark == '#' || line.enabled) line.visible = true;
    }
    return f.substr(at);
}

}  // namespace

// Missing fields leave their defaults. A text without a third field still gives an enabled,
// visible line, but with an empty label.
MenuLine parse_menu_line(const std::string& text, PageSystem system) {
    MenuLine line;
    const std::vector<std::string> fields = split_fields(text);
    if (!fields.empty()) line.x = digits_value(fields[0]);
    if (fields.size() > 1) line.y = digits_value(fields[1]);
    const std::string third = fields.size() > 2 ? fields[2] : std::string();
    // The label is cut after its tokens are removed, so they do not count towards the limit.
    line.label = apply_tokens(third, system, line).substr(0, kMaxField);
    if (fields.size() > 3) line.command = fields[3].substr(0, kMaxField);
    return line;
}

bool LoadMenuPage(const std::string& path, PageSystem system, MenuPage* page) {
    std::string host;
    if (!mv::platform::to_host_path(path, &host)) return false;
    const std::size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) {
        // For "C:\setup.ini" the backslash is at index 2 and is kept, because "C:" alone would
        // mean the current folder of that drive. The check comes before the first write to `page`,
        // which keeps it unchanged on failure.
        const DWORD folder = GetFileAttributes(path.substr(0, slash == 2 ? 3 : slash).c_str());
        if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
    page->copy_inf = GetPrivateProfileInt(kSection, "Copy INF", 0, host.c_str()) != 0;
    // The cast brings back the sign of a negative total, so "-4" is clamped to 0 lines.
    const int total = static_cast<int>(GetPrivateProfileInt(kSection, "Total", 0, host.c_str()));
    const int count = total < 0 ? 0 : total > kMaxLines ? kMaxLines : total;
    // Goes through all the slots, not just the first `count`, so that lines of a previously loaded
    // page are cleared.
    for (int i = 0; i < kMaxLines; ++i) {
        MenuLine& line = page->lines[static_cast<std::size_t>(i)];
        if (i >= count) {
            line = MenuLine{};
            continue;
        }
        char text[kMaxLineText + 1] = {};
        const std::string key = "Line" + std::to_string(i);
        GetPrivateProfileString(kSection, key.c_str(), "", text, sizeof text, host.c_str());
        line = parse_menu_line(text, system);
    }
    page->count = count;
    return true;
}

// Classes other than the three named count as NT5, so later systems use the "2K" token.
PageSystem running_system() {
    switch (win32::os_version_class_2000()) {
        case win32::kOsClass95:
            return PageSystem::Win95;
        case win32::kOsClass98:
            return PageSystem::Win98;
        case win32::kOsClassNt:
            return PageSystem::NT4;
        default:
            return PageSystem::NT5;
    }
}

}  // namespace mv::setup
