// Conversions between the provider's wide text and the system's ANSI code
// page, and wide formatted printing.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/wide/wide.h"

namespace mv::tsp {

// The most a conversion writes: 1024 bytes (to ANSI) or 1024 wide
// characters (to wide), terminator included.
inline constexpr std::size_t kConversionLimit = 1024;

// Converts `text` into `buffer` (`size` bytes, at most the limit) and
// answers the buffer; null when an argument is null or the text does not
// fit.
char* ToNarrow(char* buffer, const WCHAR* text, std::size_t size = kConversionLimit);
// The same towards wide text (`size` in characters).
WCHAR* ToWide(WCHAR* buffer, const char* text, std::size_t size = kConversionLimit);

// Wide formatted printing into `buffer` (`capacity` characters, cut to fit
// and terminated). Answers the characters stored; 0 when the buffer or the
// format is null. The conversions are those of printf, with the sizes of
// Windows: %s takes a wide text, %S a narrow one, %c a wide character, and
// `l` means 32 bits (`ll` 64 bits, `z` a size). A null text prints as
// "(null)".
std::size_t FormatText(WCHAR* buffer, std::size_t capacity, const WCHAR* format, ...);
std::size_t FormatTextV(WCHAR* buffer, std::size_t capacity, const WCHAR* format,
                        std::va_list args);

}  // namespace mv::tsp
