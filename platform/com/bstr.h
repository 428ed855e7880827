// Strings of the dispatch interfaces: a BSTR points at 16-bit characters
// that are preceded by their length in bytes (32 bits) and followed by a zero
// character; a null BSTR is the empty string. The characters may hold zeros:
// the length, not the first zero, ends the string.
//
// The 8-bit ("ANSI") text of the session is Latin-1: each byte is the
// character of the same number, and a character above 0xFF has no 8-bit
// form and becomes '?'.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// A copy of the zero-terminated text (null for a null text).
BSTR SysAllocString(LPCOLESTR text);
// `chars` characters copied from `text`, or zeros when `text` is null.
BSTR SysAllocStringLen(LPCOLESTR text, UINT chars);
void SysFreeString(BSTR s);
// The length in characters and in bytes; 0 for null.
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);

namespace mv::com {

// A BSTR holding the 8-bit text, each byte widened (every byte, zeros too).
BSTR bstr_from_ansi(std::string_view text);
// The 8-bit form of a BSTR: its characters up to the first zero, at most
// `max_chars` of them.
std::string ansi_from_bstr(BSTR s, std::size_t max_chars = std::string::npos);

// An owning BSTR, freed when it goes.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::string_view ansi) : s_(bstr_from_ansi(ansi)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s_); }
    BSTR get() const { return s_; }
    BSTR detach() {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }

  private:
    BSTR s_ = nullptr;
};

}  // namespace mv::com
