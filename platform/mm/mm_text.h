// The names in the multimedia records: 16-bit text as drivers write it,
// 8-bit text as applications read it. Characters above 0xFF have no 8-bit
// form and become '?'. Both copies stop at the source's terminator or its
// end, are cut to the target and always terminated.
#pragma once

#include <cstddef>

#include "platform/mm/mmddk.h"

namespace mv::platform::mm {

void narrow_text(const WCHAR* from, size_t from_chars, CHAR* to, size_t to_chars);
void widen_text(const CHAR* from, size_t from_chars, WCHAR* to, size_t to_chars);

template <size_t N, size_t M>
void narrow_name(const WCHAR (&from)[N], CHAR (&to)[M]) {
    narrow_text(from, N, to, M);
}

template <size_t N, size_t M>
void widen_name(const CHAR (&from)[N], WCHAR (&to)[M]) {
    widen_text(from, N, to, M);
}

}  // namespace mv::platform::mm
