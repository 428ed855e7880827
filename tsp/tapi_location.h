// TAPI's dialing locations as the provider reads them, and the PBX bound to
// the current one.
//
// HKLM ...\Telephony\Locations: "CurrentID" (DWORD) names the current
// location. With "LocationListVersion" 2 each location is a sub-key named
// "Location" and its decimal ID; otherwise each sub-key holds its ID in the
// DWORD value "ID". A location has "Name" and "Flags" (bit 0: tone dialing).
//
// The PBX of a location is the provider key's "LocPbx<ID>": a PBX name, or
// "None" or empty for none. The hidden settings "When installing: Predefined
// PBX" set to "DISABLED" or "BLOCKED" (any case) means no PBX ever.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// Finds the current location; stores its ID and, when a buffer is given,
// its name (cut to `capacity`). False when no location has the current ID.
bool FindCurrentLocation(WCHAR* name, std::size_t capacity, DWORD* id);

// The sub-key of the current location under the locations key, and its ID.
bool FindCurrentLocationKey(std::u16string& sub_key, DWORD& id);

// The name of the current location's PBX into `name` (`capacity`
// characters); true when a PBX is in use there.
bool GetLocationPbx(DWORD permanent_provider_id, WCHAR* name, std::size_t capacity);

// The current location's outside-line and long-distance prefixes
// ("OutsideAccess", "LongDistanceAccess"), each cut to `capacity`; empty when
// no location is current.
void GetLocationPrefixes(WCHAR* outside, WCHAR* long_distance, std::size_t capacity);

// 'T' when the current location dials by tone or none is found, else 'P'.
WCHAR GetToneOrPulse();

}  // namespace mv::tsp
