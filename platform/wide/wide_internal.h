// The conversions the W functions share.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wide/wide.h"

namespace mv::platform::wide {

// Whole texts, code point by code point (malformed input becomes U+FFFD).
std::u16string to_utf16(const char* text, std::size_t bytes);
std::string to_utf8(const WCHAR* text, std::size_t chars);
// Zero-terminated texts; null gives the empty text.
std::u16string to_utf16(const char* text);
std::string to_utf8(const WCHAR* text);

bool known_page(UINT code_page);

}  // namespace mv::platform::wide
