/*
 * Converts GUID records to their registry text and back. Parsing moves one cursor through the
 * text: read_hex and expect each check, consume and advance it, and the first mismatch ends the
 * parse with nullopt, so a half-filled GUID never reaches the caller.
 */
#include "platform/core/guid.h"

#include <cstdio>

namespace mv::platform {

std::string guid_to_string(const GUID& g, bool lower_case) {
    // The braced form is 38 characters, so 40 bytes hold it and its terminator.
    char text[40];
    std::snprintf(text, sizeof text,
                  lower_case ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                             : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`, advancing it.
bool read_hex(std::string_view text, size_t& pos, int digits, std::uint32_t& value) {
    // Checks that the whole field is there first; pos moves only after every digit was valid.
    if (pos + digits > text.size()) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hex_digit(text[pos + i]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    pos += digits;
    return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<GUID> guid_from_string(std::string_view text) {
    bool braces = !text.empty() && text.front() == '{';
    if (braces) {
        if (text.size() != 38 || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    // 8+4+4+4+12 digits and 4 dashes make exactly 36, so the fixed reads below use up the text and
    // no trailing check is needed.
    if (text.size() != 36) return std::nullopt;
    GUID g{};
    size_t pos = 0;
    std::uint32_t v = 0;
    if (!read_hex(text, pos, 8, v)) return std::nullopt;
    g.Data1 = v;
    if (!expect(text, pos, '-') || !read_hex(text, pos, 4, v)) return std::nullopt;
    g.Data2 = static_cast<WORD>(v);
    if (!expect(text, pos, '-') || !read_hex(text, pos, 4, v)) return std::nullopt;
    g.Data3 = static_cast<WORD>(v);
    if (!expect(text, pos, '-')) return std::nullopt;
    for (int i = 0; i < 8; ++i) {
        // The fourth dash falls after the first two Data4 bytes, which are read in text order.
        if (i == 2 && !expect(text, pos, '-')) return std::nullopt;
        if (!read_hex(text, pos, 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    return g;
}

}  // namespace mv::platform
