// The "standards" of the line-interface chips: named country options, each
// with a default and up to 256 named values, read from HKLM
// "SOFTWARE\Kadrix\KdxUSBdll\Standards" (one subkey per standard, named by
// its id in decimal: "Name", "DefaultValue", "ValueName0".."ValueName255").
// Nothing in the system writes them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr char kStandardsKey[] = "SOFTWARE\\Kadrix\\KdxUSBdll\\Standards";
inline constexpr std::size_t kMaxStandards = 255;
inline constexpr std::size_t kStandardTextMax = 31;
inline constexpr char kUndefinedValueName[] = "Undefined";

struct StandardDefinition {
    BYTE id = 0;
    std::string name;
    BYTE default_value = 0;
    std::array<std::string, 256> value_names;  // "Undefined" where none is stored
};

// Every standard in enumeration order; none when the key is missing or has
// more than 255 subkeys.
std::vector<StandardDefinition> load_standard_definitions();

}  // namespace mv::kdxusb
