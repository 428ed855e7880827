// An INI file in memory: its lines as they were read, so that a rewrite keeps
// comments, blank lines and the layout of everything it does not change.
//
// A line whose first non-blank character is '[' begins a section (the name is
// what stands before ']', trimmed); ';' begins a comment; any other non-blank
// line in a section is an entry, "key=value" with both sides trimmed (a line
// without '=' is a key with an empty value). Sections and keys are found
// without regard to case; the first of several equal ones counts. Lines
// before the first section belong to none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv::platform::ini {

class IniFile {
  public:
    // Reads a file. False when it cannot be read (errno tells why); a missing
    // file reads as an empty one and sets *missing.
    bool load(const std::string& path, bool* missing = nullptr);
    // Writes the file atomically, keeping the mode of the file it replaces.
    bool save(const std::string& path) const;

    std::vector<std::string> section_names() const;
    // Keys of a section in file order, each once, empty keys left out.
    std::vector<std::string> keys(std::string_view section) const;
    // The entry lines of a section ("key=value", sides trimmed).
    std::vector<std::string> entries(std::string_view section) const;
    bool get(std::string_view section, std::string_view key, std::string& value) const;

    // The changes answer whether they changed anything.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    bool remove_key(std::string_view section, std::string_view key);
    bool remove_section(std::string_view section);
    // Replaces every entry of a section by these lines; its comments stay.
    bool replace_section(std::string_view section, const std::vector<std::string>& lines);

  private:
    enum class Kind { other, section, entry };
    struct Parsed {
        Kind kind = Kind::other;
        std::string_view name;   // section name or key
        std::string_view value;  // entry value
    };
    static Parsed parse(std::string_view line);
    // Index of the header of the first section of that name, or -1.
    int find_section(std::string_view section) const;
    // Index past the last line of the section whose header is at `header`.
    size_t section_end(size_t header) const;
    // Where a new entry of a section goes.
    size_t append_point(size_t header) const;
    void append_section(std::string_view section, const std::vector<std::string>& lines);

    std::vector<std::string> lines_;
    bool crlf_ = true;  // line ends of the file; a new file gets CR LF
};

}  // namespace mv::platform::ini
