/*
 * Keeps an INI file as a list of raw text lines and edits it in place. No index is held: each
 * lookup parses the lines again, finds the section header, then walks to the next header, so a
 * change to the list can leave nothing stale. Loading strips the line ends and remembers their
 * style, and saving puts them back. Edits stay in memory until save is called.
 */
#include "platform/ini/ini_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/core/session_root.h"

namespace mv::platform::ini {
namespace {

// Returns a view into the argument, not a copy. Spaces and tabs are all it strips; a carriage
// return would stay, which is why load removes it beforehand.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Folds ASCII letters alone, independent of the locale; bytes outside a-z must match exactly.
bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Name and value are views into the given line, so they are valid just as long as that line is
// neither changed nor moved.
IniFile::Parsed IniFile::parse(std::string_view line) {
    std::string_view t = trim(line);
    Parsed p;
    if (t.empty() || t[0] == ';') return p;
    if (t[0] == '[') {
        size_t close = t.find(']');
        p.kind = Kind::section;
        // For "[ab]" the bracket is at 3, so 3 - 1 = 2 characters are taken from position 1.
        // Without a closing bracket the rest of the line is the name; text after the bracket is
        // ignored.
        p.name =
            trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    p.kind = Kind::entry;
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    size_t eq = t.find('=');
    p.name = trim(t.substr(0, eq));
    if (eq != std::string_view::npos) p.value = trim(t.substr(eq + 1));
    return p;
}

// The old lines are dropped before the read, so a failed load leaves the object empty rather than
// with its former content.
bool IniFile::load(const std::string& path, bool* missing) {
    lines_.clear();
    crlf_ = true;
    if (missing) *missing = false;
    std::string text;
    if (!read_file(path, text)) {
        if (errno != ENOENT) return false;
        if (missing) *missing = true;
        return true;
    }
    size_t first_end = text.find('\n');
    // The first line end decides for the whole file; text without any newline keeps the CR LF
    // default. The test for 0 guards the look at the preceding character when the file starts with
    // a newline.
    if (first_end != std::string::npos) crlf_ = first_end > 0 && text[first_end - 1] == '\r';
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        // Stepping past the newline means a final one adds no empty line: for "a\n" the position
        // becomes 2, the size, and the loop ends.
        pos = end + 1;
    }
    return true;
}

// Every line gets the same ending, the last one included, so a file with mixed ends comes out
// uniform.
bool IniFile::save(const std::string& path) const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += crlf_ ? "\r\n" : "\n";
    }
    struct stat before {};
    // The mode has to be read before the write, while the old file is still at this path.
    bool existed = stat(path.c_str(), &before) == 0;
    if (!write_file_atomic(path, text)) return false;
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    if (existed) chmod(path.c_str(), before.st_mode & 07777);
    return true;
}

int IniFile::find_section(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = parse(lines_[i]);
        if (p.kind == Kind::section && iequal(p.name, trim(section))) return static_cast<int>(i);
    }
    return -1;
}

// Needs the index of a real header. The last section ends at the size of the list.
size_t IniFile::section_end(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && parse(lines_[i]).kind != Kind::section) ++i;
    return i;
}

size_t IniFile::append_point(size_t header) const {
    // After the last entry, so that a comment that heads the next section
    // stays with it; right after the header when there is no entry.
    size_t at = header + 1;
    // With the header at 0, an entry at 1, a blank at 2 and a comment at 3, the result is 2.
    for (size_t i = header + 1, end = section_end(header); i < end; ++i)
        if (parse(lines_[i]).kind == Kind::entry) at = i + 1;
    return at;
}

std::vector<std::string> IniFile::section_names() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) {
        Parsed p = parse(line);
        if (p.kind != Kind::section || p.name.empty()) continue;
        bool seen = false;
        for (const auto& n : out) seen = seen || iequal(n, p.name);
        // Names differing in case alone are listed once, in the spelling met first.
        if (!seen) out.emplace_back(p.name);
    }
    return out;
}

// Looks in the first section of that name; entries under a repeated header are not merged in.
std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    int h = find_section(section);
    if (h < 0) return out;
    for (size_t i = h + 1, end = section_end(h); i < end; ++i) {
        Parsed p = parse(lines_[i]);
        if (p.kind != Kind::entry || p.name.empty()) continue;
        bool seen = false;
        for (const auto& k : out) seen = seen || iequal(k, p.name);
        if (!seen) out.emplace_back(p.name);
    }
    return out;
}

// Unlike keys, repeated keys and entries with an empty key are kept. "a = 1" comes out as "a=1",
// while a line without '=' stays bare.
std::vector<std::string> IniFile::entries(std::string_view section) const {
    std::vector<std::string> out;
    int h = find_section(section);
    if (h < 0) return out;
    for (size_t i = h + 1, end = section_end(h); i < end; ++i) {
        Parsed p = parse(lines_[i]);
        if (p.kind != Kind::entry) continue;
        std::string_view t = trim(lines_[i]);
        out.push_back(t.find('=') == std::string_view::npos
                          ? std::string(t)
                          : std::string(p.name) + "=" + std::string(p.value));
    }
    return out;
}

// The output is left untouched when the section or key is not found.
bool IniFile::get(std::string_view section, std::string_view key, std::string& value) const {
    int h = find_section(section);
    if (h < 0) return false;
    for (size_t i = h + 1, end = section_end(h); i < end; ++i) {
        Parsed p = parse(lines_[i]);
        if (p.kind == Kind::entry && iequal(p.name, trim(key))) {
            value = std::string(p.value);
            return true;
        }
    }
    return false;
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(trim(key)) + "=" + std::string(value);
    int h = find_section(section);
    if (h < 0) {
        append_section(section, {line});
        return true;
    }
    for (size_t i = h + 1, end = section_end(h); i < end; ++i) {
        Parsed p = parse(lines_[i]);
        if (p.kind == Kind::entry && iequal(p.name, trim(key))) {
            // The key keeps the spelling the file gave it.
            std::string kept = std::string(p.name) + "=" + std::string(value);
            // The comparison is with the raw line, so setting 1 over "a = 1" rewrites it as "a=1"
            // and counts as a change.
            if (lines_[i] == kept) return false;
            lines_[i] = std::move(kept);
            return true;
        }
    }
    lines_.insert(lines_.begin() + static_cast<long>(append_point(h)), line);
    return true;
}

bool IniFile::remove_key(std::string_view section, std::string_view key) {
    int h = find_section(section);
    if (h < 0) return false;
    bool changed = false;
    // Every line of the key goes, so that no later one shows through.
    for (size_t i = h + 1, end = section_end(h); i < end;) {
        Parsed p = parse(lines_[i]);
        if (p.kind == Kind::entry && iequal(p.name, trim(key))) {
            lines_.erase(lines_.begin() + static_cast<long>(i));
            // The next line has moved into this index, so the end shrinks and the index stays.
            --end;
            changed = true;
        } else {
            ++i;
        }
    }
    return changed;
}

bool IniFile::remove_section(std::string_view section) {
    bool changed = false;
    // Searches again from the top after each erase, since indices have shifted; this also removes
    // repeated sections of the name. Comments up to the next header go too.
    for (int h = find_section(section); h >= 0; h = find_section(section)) {
        lines_.erase(lines_.begin() + h, lines_.begin() + static_cast<long>(section_end(h)));
        changed = true;
    }
    return changed;
}

bool IniFile::replace_section(std::string_view section, const std::vector<std::string>& lines) {
    int h = find_section(section);
    if (h < 0) {
        append_section(section, lines);
        return true;
    }
    size_t end = section_end(h);
    size_t at = 0;
    bool found_entry = false;
    for (size_t i = h + 1; i < end;) {
        if (parse(lines_[i]).kind == Kind::entry) {
            // Everything erased lies at or after this index, so it stays right for the insertion.
            // With entries at 2 and 4 and a comment at 3, the new lines go in at 2, ahead of that
            // comment.
            if (!found_entry) at = i;
            found_entry = true;
            lines_.erase(lines_.begin() + static_cast<long>(i));
            --end;
        } else {
            ++i;
        }
    }
    if (!found_entry) at = append_point(h);
    lines_.insert(lines_.begin() + static_cast<long>(at), lines.begin(), lines.end());
    return true;
}

void IniFile::append_section(std::string_view section, const std::vector<std::string>& lines) {
    // Puts one blank line before the new header unless the file is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(trim(section)) + "]");
    lines_.insert(lines_.end(), lines.begin(), lines.end());
}

}  // namespace mv::platform::ini
