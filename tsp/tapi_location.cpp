/*
 * Finds the current dialing location in the registry and reads what hangs on it: name, PBX,
 * prefixes and tone or pulse. The public functions all reach find_current, which walks the
 * sub-keys anew on each call, so a changed location is seen at the next one. Nothing is cached,
 * and each function has its own answer for when no location is found.
 */
#include "tsp/tapi_location.h"

#include <string>

#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

constexpr std::size_t kLocationNameChars = 128;
constexpr std::size_t kVersionTwoPrefix = 8;  // "Location"
constexpr DWORD kNoId = 0xFFFFFFFFu;

// The ID of a version-2 sub-key: the decimal digits after its first eight
// characters; false when there are none.
bool id_of_name(const WCHAR* name, DWORD& id) {
    if (StrLen(name) <= kVersionTwoPrefix) return false;
    const WCHAR* p = name + kVersionTwoPrefix;
    if (*p < u'0' || *p > u'9') return false;
    unsigned long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - u'0');
        // Checked at each digit, before the cast could wrap: "Location4294967296" is refused
        // instead of becoming ID 0. Reading stops at the first non-digit, so "Location12x" gives
        // 12.
        if (value > 0xFFFFFFFFull) return false;
    }
    id = static_cast<DWORD>(value);
    return true;
}

// The sub-key of the current location and its ID; false when none has the
// current ID (or there is no current ID).
bool find_current(std::u16string& sub_key, DWORD& id) {
    const LocationsKey locations;
    if (!locations.IsOpen()) return false;
    const DWORD current = locations.ReadDword(u"CurrentID", kNoId);
    // With this value ruled out as current, a sub-key whose ID is missing reads as kNoId and can
    // never match below.
    if (current == kNoId) return false;
    const bool version_two = locations.ReadDword(u"LocationListVersion", 0) == 2;
    for (DWORD index = 0;; ++index) {
        WCHAR name[kLocationNameChars];
        // Any non-zero result ends the search, which is the loop's one way out without a match.
        if (RegEnumKeyT(locations.Handle(), index, name, kLocationNameChars) != 0) return false;
        DWORD location_id = kNoId;
        if (version_two) {
            if (!id_of_name(name, location_id)) continue;
        } else {
            location_id = LocationsKey(name).ReadDword(u"ID", kNoId);
        }
        if (location_id != current) continue;
        sub_key = name;
        id = location_id;
        return true;
    }
}

}  // namespace

bool FindCurrentLocationKey(std::u16string& sub_key, DWORD& id) {
    return find_current(sub_key, id);
}

bool FindCurrentLocation(WCHAR* name, std::size_t capacity, DWORD* id) {
    std::u16string sub_key;
    DWORD found = 0;
    if (!find_current(sub_key, found)) return false;
    if (id) *id = found;
    if (name && capacity) LocationsKey(sub_key.c_str()).ReadString(u"Name", name, capacity, u"");
    return true;
}

bool GetLocationPbx(DWORD permanent_provider_id, WCHAR* name, std::size_t capacity) {
    if (!name || capacity == 0) return false;
    name[0] = 0;
    DWORD id = 0;
    if (!FindCurrentLocation(nullptr, 0, &id)) return false;
    // The location's ID is the index of the value name: ID 3 reads "LocPbx3".
    ProviderKey(permanent_provider_id)
        .ReadStringIndexed(provider_value::kLocPbx.name, static_cast<LONG>(id), name, capacity,
                           u"");
    WCHAR policy[hidden_value::kPredefinedPbx.capacity];
    Read(HiddenSettingsKey(), hidden_value::kPredefinedPbx, policy);
    // The policy empties the name as well, so a caller that looks only at the buffer also finds no
    // PBX. A stored "None" answers false but stays in the buffer.
    if (StrCompareNoCase(policy, u"DISABLED") == 0 || StrCompareNoCase(policy, u"BLOCKED") == 0)
        name[0] = 0;
    return name[0] != 0 && StrCompareNoCase(name, u"None") != 0;
}

void GetLocationPrefixes(WCHAR* outside, WCHAR* long_distance, std::size_t capacity) {
    if (capacity == 0) return;
    // Emptied before the search, so an early return leaves no old text behind.
    if (outside) outside[0] = 0;
    if (long_distance) long_distance[0] = 0;
    std::u16string sub_key;
    DWORD id = 0;
    if (!find_current(sub_key, id)) return;
    const LocationsKey location(sub_key.c_str());
    if (outside) location.ReadString(u"OutsideAccess", outside, capacity, u"");
    if (long_distance) location.ReadString(u"LongDistanceAccess", long_distance, capacity, u"");
}

WCHAR GetToneOrPulse() {
    std::u16string sub_key;
    DWORD id = 0;
    if (!find_current(sub_key, id)) return u'T';
    // A location without "Flags" reads as 0 and so gives 'P', unlike a location that is not found.
    // Flags 3 gives 'T', 2 gives 'P'.
    return LocationsKey(sub_key.c_str()).ReadDword(u"Flags", 0) & 1 ? u'T' : u'P';
}

}  // namespace mv::tsp
