/*
 * Turns terminated text from wide to ANSI and back, each direction one Windows call whose zero
 * result, for failure or lack of room, becomes null.
 */
#include "tsp/text_conversion.h"

#include <algorithm>

namespace mv::tsp {

char* ToNarrow(char* buffer, const WCHAR* text, std::size_t size) {
    if (!buffer || !text || size == 0) return nullptr;
    // The cap comes before the cast, so a huge size cannot turn into a negative int.
    const int limit = static_cast<int>(std::min(size, kConversionLimit));
    return WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, limit, nullptr, nullptr) > 0 ? buffer
                                                                                         : nullptr;
}

WCHAR* ToWide(WCHAR* buffer, const char* text, std::size_t size) {
    if (!buffer || !text || size == 0) return nullptr;
    const int limit = static_cast<int>(std::min(size, kConversionLimit));
    return MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, limit) > 0 ? buffer : nullptr;
}

}  // namespace mv::tsp
