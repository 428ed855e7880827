// The volume dialog's and the device's audio levels.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

// Volume level (0..32) and value (0..65535): level = value >> 11, 65535 is
// level 32; value = level << 11, level 32 is 65535.
constexpr DWORD value_to_level(DWORD value) {
    value &= 0xFFFF;
    return value == 0xFFFF ? 32 : value >> 11;
}
constexpr DWORD level_to_value(DWORD level) {
    return level >= 32 ? 0xFFFF : level << 11;
}

}  // namespace mv::hidden
