// BSTR allocation: the byte length in the 32 bits before the characters and
// a zero character after them.
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The block of a string: the length word, then the characters.
std::uint32_t* header_of(BSTR s) {
    return reinterpret_cast<std::uint32_t*>(s) - 1;
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT chars) {
    if (chars > 0x3FFFFFF0u) return nullptr;
    const std::size_t bytes = sizeof(std::uint32_t) + (std::size_t{chars} + 1) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint32_t*>(std::malloc(bytes));
    if (!block) return nullptr;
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
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!s) return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) s[i] = static_cast<unsigned char>(text[i]);
    return s;
}

std::string ansi_from_bstr(BSTR s, std::size_t max_chars) {
    std::string out;
    const UINT n = SysStringLen(s);
    for (UINT i = 0; i < n && out.size() < max_chars && s[i] != 0; ++i)
        out.push_back(s[i] <= 0xFF ? static_cast<char>(s[i]) : '?');
    return out;
}

}  // namespace mv::com
