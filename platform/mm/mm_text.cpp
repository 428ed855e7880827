/*
 * Copies names character by character between the 16-bit and 8-bit forms, keeping the target's
 * last place for the terminator.
 */
#include "platform/mm/mm_text.h"

namespace mv::platform::mm {

void narrow_text(const WCHAR* from, size_t from_chars, CHAR* to, size_t to_chars) {
    if (to_chars == 0) return;
    size_t n = 0;
    for (; n + 1 < to_chars && n < from_chars && from[n] != 0; ++n)
        to[n] = from[n] <= 0xFF ? static_cast<CHAR>(from[n]) : '?';
    to[n] = '\0';
}

void widen_text(const CHAR* from, size_t from_chars, WCHAR* to, size_t to_chars) {
    if (to_chars == 0) return;
    size_t n = 0;
    // Going through unsigned char, 0xE9 becomes 0x00E9; a signed char would give 0xFFE9.
    for (; n + 1 < to_chars && n < from_chars && from[n] != '\0'; ++n)
        to[n] = static_cast<unsigned char>(from[n]);
    to[n] = 0;
}

}  // namespace mv::platform::mm
