// Strings of the dispatch interfaces: a BSTR points at 16-bit characters
// that are preceded by their length in bytes (32 bits) and followed by a zero
// character; a null BSTR is the empty string. The characters may hold zeros:
// the length, not the first zero, ends the string.
//
// 8-bit text is converted in the session's ANSI code page (UTF-8 here,
// platform/wide/wide.h). Bytes that are data rather than text travel one to
// a character (bstr_from_bytes), so that every byte comes back unchanged.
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

// A BSTR of the 8-bit text (all of it, zeros too).
BSTR bstr_from_ansi(std::string_view text);
// The 8-bit text of a BSTR: its characters up to the first zero, at most
// `max_chars` of them.
std::string ansi_from_bstr(BSTR s, std::size_t max_chars = std::string::npos);
// Bytes one to a character, and back (a character above 0xFF gives '?').
BSTR bstr_from_bytes(std::string_view bytes);
std::string bytes_from_bstr(BSTR s);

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
