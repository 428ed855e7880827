// Values of HKEY_LOCAL_MACHINE for the provider's tests, written as a
// program outside the provider writes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::tsp::testing {

inline constexpr const char* kHiddenKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
inline constexpr const char* kLocationsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

// False when the key cannot be made.
bool SetMachineDword(const std::string& path, const char* name, DWORD value);
bool SetMachineText(const std::string& path, const char* name, const std::string& text);

// The current TAPI location (ID 1) of the provider uses the PBX `name`,
// defined with these commands (value name, text).
using PbxCommands = std::vector<std::pair<std::string, std::string>>;
bool DefineCurrentPbx(DWORD permanent_provider_id, const std::string& name,
                      const PbxCommands& commands);

}  // namespace mv::tsp::testing
