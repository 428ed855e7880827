/*
 * Converts registry values between their raw bytes and a one-line text form, in both directions.
 * format_value_line joins a quoted name and format_data's output; parse_value_line undoes this
 * through unquote and parse_data. The formatter picks a readable form only when the bytes have
 * exactly the shape the parser would rebuild, and otherwise falls back to hex with the type
 * number. The two directions must therefore be changed together, or lines already written stop
 * reading back to the same bytes. No state is kept between calls.
 */
#include "platform/registry/reg_text.h"

#include <cstdio>
#include <vector>

#include "platform/registry/registry.h"

namespace mv::platform::reg {
namespace {

struct TypeName {
    DWORD type;
    const char* name;
};

// Serves both directions of the name lookup. A type without an entry here still has a name, built
// from its number.
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
};

// Folds ASCII letters alone, independent of the locale: 'a' (97) becomes 'A' (65). Bytes from 0x80
// up must match exactly.
bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequal(text.substr(0, prefix.size()), prefix);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text that ends with exactly one terminator and holds no other: the shape
// of a string value that has a readable form.
bool is_terminated_text(std::string_view data) {
    // The first terminator must also be the last byte. For "a\0b\0" the search finds index 1 while
    // the last index is 3, so the answer is false.
    return !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1;
}

// The strings of a multi-string value in its canonical shape (each string
// non-empty and terminated, then one more terminator). False for any other
// shape.
bool split_multi(std::string_view data, std::vector<std::string_view>& items) {
    if (data.empty() || data.back() != '\0') return false;
    // Without the closing terminator, "one\0two\0\0" leaves eight bytes whose items start at 0 and
    // 4. A lone terminator leaves nothing and counts as a valid empty list.
    std::string_view body = data.substr(0, data.size() - 1);
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\0', pos);
        // An empty item is refused because the text form has no way to hold it: "\0\0" fails here
        // at position 0.
        if (end == std::string_view::npos || end == pos) return false;
        items.push_back(body.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

std::string format_hex(std::string_view data) {
    std::string out;
    out.reserve(data.size() * 3);
    // Holds a comma, two digits and the terminator.
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02x", i ? "," : "", static_cast<unsigned char>(data[i]));
        out += buf;
    }
    return out;
}

// Takes two-digit bytes separated by single commas; empty text is valid and gives empty data. On
// false, `out` may hold the bytes read so far.
bool parse_hex(std::string_view text, std::string& out) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        if (pos + 2 > text.size()) return false;
        int hi = hex_digit(text[pos]);
        int lo = hex_digit(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        if (pos == text.size()) break;
        if (text[pos] != ',') return false;
        ++pos;
        // A comma must be followed by another byte, so "01," is refused.
        if (pos == text.size()) return false;
    }
    return true;
}

bool parse_hex_number(std::string_view text, DWORD& value) {
    // Eight hex digits fill 32 bits, so the limit keeps the value from overflowing.
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0) return false;
        value = value * 16 + static_cast<DWORD>(d);
    }
    return true;
}

}  // namespace

std::string type_name(DWORD type) {
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    char buf[24];
    std::snprintf(buf, sizeof buf, "REG_0x%X", type);
    return buf;
}

bool type_from_name(std::string_view text, DWORD& type) {
    for (const auto& t : kTypeNames)
        if (iequal(text, t.name)) {
            type = t.type;
            return true;
        }
    // The six characters of the prefix are skipped, so "REG_0x99" parses "99" and gives 0x99.
    if (starts_with_nocase(text, "REG_0x")) return parse_hex_number(text.substr(6), type);
    return false;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The unsigned copy keeps bytes from 0x80 up out of the control range where char is
        // signed; they are written unchanged.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// `pos` moves only on success, to just past the closing quote, so a caller can go on from there or
// check that the text ends. `out` may be partly filled on failure.
bool unquote(std::string_view text, size_t& pos, std::string& out) {
    out.clear();
    if (pos >= text.size() || text[pos] != '"') return false;
    for (size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return false;
        char e = text[i];
        if (e == '\\' || e == '"') {
            out += e;
        } else if (e == 'x') {
            // `i` is at the x, and both digits must exist. In "\x0a" with its quotes the x is at 2
            // and the digits at 3 and 4; `i` then moves to 4 and the loop steps to the closing
            // quote.
            if (i + 2 >= text.size()) return false;
            int hi = hex_digit(text[i + 1]);
            int lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            return false;
        }
    }
    return false;
}

// A case that breaks out of the switch ends in the numbered hex form below: a REG_DWORD with the
// bytes 1 and 2 becomes hex(4):01,02.
std::string format_data(DWORD type, std::string_view data) {
    switch (type) {
        case REG_SZ:
            if (is_terminated_text(data)) return quote(data.substr(0, data.size() - 1));
            break;
        case REG_EXPAND_SZ:
            if (is_terminated_text(data)) return "expand:" + quote(data.substr(0, data.size() - 1));
            break;
        case REG_MULTI_SZ: {
            std::vector<std::string_view> items;
            if (!split_multi(data, items)) break;
            std::string out = "multi:";
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out += ',';
                out += quote(items[i]);
            }
            return out;
        }
        case REG_DWORD:
            if (data.size() == 4) {
                DWORD v = 0;
                // The lowest byte is stored first, so the loop runs from the last byte down: 63 00
                // 00 00 gives 00000063.
                for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", v);
                return buf;
            }
            break;
        case REG_BINARY:
            return "hex:" + format_hex(data);
        default:
            break;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    return buf + format_hex(data);
}

// Recognises the form by its prefix, in any case, and rebuilds the stored bytes with their
// terminators. On false, `type` and `data` may already have been changed.
bool parse_data(std::string_view text, DWORD& type, std::string& data) {
    data.clear();
    size_t pos = 0;
    if (!text.empty() && text[0] == '"') {
        // Text after the closing quote makes the value malformed.
        if (!unquote(text, pos, data) || pos != text.size()) return false;
        type = REG_SZ;
        data += '\0';
        return true;
    }
    if (starts_with_nocase(text, "expand:")) {
        pos = 7;
        if (!unquote(text, pos, data) || pos != text.size()) return false;
        type = REG_EXPAND_SZ;
        data += '\0';
        return true;
    }
    if (starts_with_nocase(text, "multi:")) {
        pos = 6;
        std::string item;
        while (pos < text.size()) {
            // An empty item would read as the end of the list, and an escaped zero byte would
            // split one item into two.
            if (!unquote(text, pos, item) || item.empty() || item.find('\0') != std::string::npos)
                return false;
            data += item;
            data += '\0';
            if (pos == text.size()) break;
            if (text[pos] != ',' || ++pos == text.size()) return false;
        }
        type = REG_MULTI_SZ;
        // Closes the list. A bare "multi:" skips the loop and yields this single terminator, the
        // same bytes format_data writes that way.
        data += '\0';
        return true;
    }
    if (starts_with_nocase(text, "dword:")) {
        DWORD v = 0;
        // Six characters of prefix and exactly eight digits; "dword:1" is refused.
        if (text.size() != 14 || !parse_hex_number(text.substr(6), v)) return false;
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
        return true;
    }
    if (starts_with_nocase(text, "hex:")) {
        type = REG_BINARY;
        return parse_hex(text.substr(4), data);
    }
    if (starts_with_nocase(text, "hex(")) {
        size_t close = text.find("):");
        // In "hex(4242):09" the parenthesis closes at index 8, so four digits are taken from index
        // 4 and the data starts at 10.
        if (close == std::string_view::npos || !parse_hex_number(text.substr(4, close - 4), type))
            return false;
        return parse_hex(text.substr(close + 2), data);
    }
    return false;
}

std::string format_value_line(std::string_view name, DWORD type, std::string_view data) {
    // A value really named @ is written in quotes, so it cannot be confused with the default
    // value.
    std::string line = name.empty() ? std::string("@") : quote(name);
    line += '=';
    line += format_data(type, data);
    return line;
}

bool parse_value_line(std::string_view line, std::string& name, DWORD& type, std::string& data) {
    size_t pos = 0;
    if (!line.empty() && line[0] == '@') {
        name.clear();
        pos = 1;
    } else if (!unquote(line, pos, name) || name.empty()) {
        // An empty quoted name is written as @; "" is not a form of ours.
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    return parse_data(line.substr(pos + 1), type, data);
}

}  // namespace mv::platform::reg
