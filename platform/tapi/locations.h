// The dialing locations and the countries, in the telephony registry keys.
//
// HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony\Locations":
// "CurrentID" names the current location, "NextID" the id the next new one
// gets, "LocationListVersion" 2 says the sub-keys are named "Location" and
// the id in decimal (otherwise each sub-key holds its id in the value
// "ID"; both are written). Each location: "Name", "Country" (a country id),
// "AreaCode", "OutsideAccess" (the prefix of a local outside line),
// "LongDistanceAccess" and "Flags" (bit 0: tone dialing).
//
// Countries: "...\Telephony\Country List\<id>" with "Name", "CountryCode",
// "SameAreaRule", "LongDistanceRule" and "InternationalRule"; where the
// registry has no country list, a built-in one of common countries serves.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::tapi {

struct Location {
    DWORD id = 0;
    std::string name;
    DWORD country = 1;
    std::string area_code;
    std::string outside_access;
    std::string long_distance_access;
    bool tone = true;
};

struct Country {
    DWORD id = 0;
    DWORD code = 0;
    std::string name;
    std::string same_area_rule;
    std::string long_distance_rule;
    std::string international_rule;
};

// The locations in key order; `current` gets "CurrentID" (all ones when
// missing).
std::vector<Location> read_locations(DWORD* current);
// Writes a location (a new id comes from "NextID" when `id` is 0 and is
// stored back into it); false when the key cannot be written.
bool write_location(Location& location);
bool delete_location(DWORD id);
bool write_current_location(DWORD id);

std::vector<Country> read_countries();

}  // namespace mv::tapi
