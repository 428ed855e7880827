// GUIDs: interface classes, setup classes and the like, as the usual 16-byte
// record, with the registry text form "{4D1E55B2-F16F-11CF-88CB-001111000030}".
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
using LPGUID = GUID*;
using LPCGUID = const GUID*;

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, 16) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}

namespace mv::platform {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, or lower case when asked.
std::string guid_to_string(const GUID& guid, bool lower_case = false);

// Parses the text form, with or without braces, in either case.
std::optional<GUID> guid_from_string(std::string_view text);

}  // namespace mv::platform
