/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. A decoder reads a code point
 * and moves the index on, an encoder appends it to the output, and the loops in to_utf16 and
 * to_utf8 join the two until the input is used up. The two Win32 functions check their arguments,
 * convert the whole text into a temporary string, and only then answer its size or copy it, so a
 * failed call leaves the output buffer untouched.
 */
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/wide/wide.h"
#include "platform/wide/wide_internal.h"

namespace mv::platform::wide {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of UTF-8 text at `i`, advancing `i`; a malformed
// sequence gives U+FFFD and skips its first byte only.
char32_t next_utf8(const unsigned char* s, std::size_t n, std::size_t& i) {
    // The caller guarantees i < n. Each path below moves `i` by at least one, which is what ends
    // the conversion loops.
    const unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs a sequence of this length. Anything lower was encoded
    // with more bytes than necessary and is refused below.
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
        least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
        least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
        least = 0x10000;
    } else {
        // A continuation byte with no lead byte before it (80 to BF), or a byte from F8 up, which
        // starts no sequence.
        ++i;
        return kReplacement;
    }
    // Checked before the continuation bytes are read, so the loop stays inside the text. E2 82 at
    // the end gives two replacements: one for E2, then one for the stray 82.
    if (i + length > n) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode, and encoded surrogates: ED A0 80
    // decodes to 0xD800, which would put half a pair into the UTF-16 output.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

// The next code point of UTF-16 text at `i`, advancing `i`; an unpaired
// surrogate gives U+FFFD.
char32_t next_utf16(const WCHAR* s, std::size_t n, std::size_t& i) {
    const char32_t c = s[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    // The bound is tested before the next unit is read. A high surrogate followed by anything else
    // uses up only itself, and the unit after it is decoded on its own.
    if (c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        const char32_t low = s[i++];
        // Each half carries ten bits: D83D DCDE gives 0x10000 + 0xF400 + 0xDE = 0x1F4DE.
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
}

// Relies on the decoder for its range: next_utf16 gives nothing above 0x10FFFF, so four bytes are
// enough. U+00E9 takes the second branch and gives C3 A9.
void put_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void put_utf16(char32_t cp, std::u16string& out) {
    if (cp < 0x10000) {
        out += static_cast<WCHAR>(cp);
    } else {
        // The reverse of next_utf16: 0x1F4DE leaves 0xF4DE, whose upper ten bits are 0x3D and
        // lower ten 0xDE, giving D83D DCDE.
        cp -= 0x10000;
        out += static_cast<WCHAR>(0xD800 + (cp >> 10));
        out += static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

bool known_page(UINT code_page) {
    return code_page == CP_ACP || code_page == CP_UTF8;
}

std::u16string to_utf16(const char* text, std::size_t bytes) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // The length decides where the text ends, not a zero, so terminators and zeros inside the text
    // are converted like other characters. Registry data with several strings depends on this.
    for (std::size_t i = 0; i < bytes;) put_utf16(next_utf8(s, bytes, i), out);
    return out;
}

std::string to_utf8(const WCHAR* text, std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars;) put_utf8(next_utf16(text, chars, i), out);
    return out;
}

std::u16string to_utf16(const char* text) {
    return text ? to_utf16(text, std::strlen(text)) : std::u16string();
}

std::string to_utf8(const WCHAR* text) {
    return text ? to_utf8(text, std::char_traits<WCHAR>::length(text)) : std::string();
}

}  // namespace mv::platform::wide

using mv::platform::wide::to_utf16;
using mv::platform::wide::to_utf8;

int MultiByteToWideChar(UINT code_page, DWORD, LPCSTR text, int bytes, LPWSTR out, int out_chars) {
    if (!mv::platform::wide::known_page(code_page) || !text || bytes == 0 || bytes < -1 ||
        out_chars < 0 || (out_chars > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted as part of the text. With an explicit length
    // no terminator is added, so the output is terminated only if the input was.
    const std::size_t n = bytes == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(bytes);
    const std::u16string wide = to_utf16(text, n);
    if (out_chars == 0) return static_cast<int>(wide.size());
    if (wide.size() > static_cast<std::size_t>(out_chars)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR text, int chars, LPSTR out, int out_bytes,
                        LPCSTR, BOOL* used_default) {
    if (!mv::platform::wide::known_page(code_page) || !text || chars == 0 || chars < -1 ||
        out_bytes < 0 || (out_bytes > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Cleared before the size is known, so it is also FALSE after a size query or a short buffer.
    // The default character is never used, as UTF-8 can hold each code point the decoder gives.
    if (used_default) *used_default = FALSE;
    const std::size_t n =
        chars == -1 ? std::char_traits<WCHAR>::length(text) + 1 : static_cast<std::size_t>(chars);
    const std::string narrow = to_utf8(text, n);
    if (out_bytes == 0) return static_cast<int>(narrow.size());
    if (narrow.size() > static_cast<std::size_t>(out_bytes)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}
