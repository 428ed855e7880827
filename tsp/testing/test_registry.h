// Values of HKEY_LOCAL_MACHINE for the provider's tests, written as a
// program outside the provider writes them.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::tsp::testing {

inline constexpr const char* kHiddenKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
inline constexpr const char* kLocationsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

// False when the key cannot be made.
bool SetMachineDword(const std::string& path, const char* name, DWORD value);
bool SetMachineText(const std::string& path, const char* name, const std::string& text);

}  // namespace mv::tsp::testing
