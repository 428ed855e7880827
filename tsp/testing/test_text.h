// Text conversions for the provider's tests: the provider's wide text as
// plain characters (Latin-1 and below) and back.
#pragma once

#include <string>

#include "platform/wide/wide.h"

namespace mv::tsp::testing {

inline std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

inline std::u16string Wide(const std::string& text) {
    std::u16string out;
    for (const char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

}  // namespace mv::tsp::testing
