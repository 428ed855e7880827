// What the library reads of TAPI's registry (HKLM, read access): the
// country of the current dialling location, and TAPI's list of countries.
//   "SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony\Locations":
//     "CurrentID" (REG_DWORD), and "Location<id>" with "Country" (REG_DWORD);
//   "...\Telephony\Country List": one subkey per country named by its code,
//     with "Name" (REG_SZ, 64 bytes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr char kTapiLocationsKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
inline constexpr char kTapiCountryListKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Country List";

// The current location's country code, or nullopt when a key or value is
// missing.
std::optional<DWORD> location_country();

struct TapiCountry {
    std::string code;  // the subkey's name, at most 7 characters
    DWORD number = 0;
    std::string name;  // at most 63 characters
};
// TAPI's countries in enumeration order.
std::vector<TapiCountry> tapi_countries();

}  // namespace mv::kdxusb
