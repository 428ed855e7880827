// BSTR allocation: the byte length in the 32 bits before the characters and
// a zero character after them.
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/wide/wide.h"

namespace {

// The block of a string: the length word, then the characters.
std::uint32_t* header_of(BSTR s) {
    // The length word sits directly before the first character, so one step back in 32-bit units
    // is also the pointer malloc returned.
    return reinterpret_cast<std::uint32_t*>(s) - 1;
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT chars) {
    // The limit keeps the byte length within 32 bits: 0x3FFFFFF0 characters take 0x7FFFFFE0 bytes.
    if (chars > 0x3FFFFFF0u) return nullptr;
    const std::size_t bytes = sizeof(std::uint32_t) + (std::size_t{chars} + 1) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint32_t*>(std::malloc(bytes));
    if (!block) return nullptr;
    // The terminator is allocated but not counted: 3 characters store the length 6 in a block of 4
    // + 8 = 12 bytes.
    block[0] = chars * static_cast<UINT>(sizeof(OLECHAR));
    BSTR s = reinterpret_cast<BSTR>(block + 1);
    if (text)
        std::memcpy(s, text, std::size_t{chars} * sizeof(OLECHAR));
    else
        std::memset(s, 0, std::size_t{chars} * sizeof(OLECHAR));
    s[chars] = 0;
    return s;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n] != 0) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s) {
    if (s) std::free(header_of(s));
}

UINT SysStringByteLen(BSTR s) {
    return s ? *header_of(s) : 0;
}

UINT SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(OLECHAR);
}

namespace mv::com {

BSTR bstr_from_ansi(std::string_view text) {
    // An empty text gives a BSTR of length 0, not a null one.
    if (text.empty()) return SysAllocStringLen(nullptr, 0);
    const int bytes = static_cast<int>(text.size());
    // The first conversion only measures, the second fills the string. If measuring fails, the
    // result is an empty BSTR; null means that the allocation failed.
    const int chars = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(chars > 0 ? chars : 0));
    if (s && chars > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, s, chars);
    return s;
}

std::string ansi_from_bstr(BSTR s, std::size_t max_chars) {
    const UINT length = SysStringLen(s);
    std::size_t n = 0;
    while (n < length && n < max_chars && s[n] != 0) ++n;
    if (n == 0) return {};
    const int chars = static_cast<int>(n);
    // The explicit character count leaves the terminator out of the measured size, so out holds
    // the text alone.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, s, chars, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, s, chars, out.data(), bytes, nullptr, nullptr);
    return out;
}

BSTR bstr_from_bytes(std::string_view bytes) {
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size()));
    if (!s) return nullptr;
    // The unsigned cast prevents sign extension: byte 0xE9 becomes 0x00E9, where a signed char
    // would give 0xFFE9.
    for (std::size_t i = 0; i < bytes.size(); ++i) s[i] = static_cast<unsigned char>(bytes[i]);
    return s;
}

std::string bytes_from_bstr(BSTR s) {
    std::string out;
    const UINT n = SysStringLen(s);
    // Zeros are carried over here, unlike in ansi_from_bstr, because the length alone ends the
    // loop.
    for (UINT i = 0; i < n; ++i) out.push_back(s[i] <= 0xFF ? static_cast<char>(s[i]) : '?');
    return out;
}

}  // namespace mv::com
