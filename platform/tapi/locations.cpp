/*
 * Reads and writes dialing locations and reads the country list, going to the registry on each
 * call and caching nothing. The public functions open the list key through open_list, walk its
 * sub-keys with sub_keys and use location_id to learn which location a sub-key holds. Writing and
 * deleting first ask location_key_name for the sub-key, so an existing location is changed in
 * place under whatever name it has. Each function closes the keys it opened. Countries come from
 * their own key, with the built-in table as the fallback.
 */
#include "platform/tapi/locations.h"

#include <cstdlib>
#include <cstring>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::tapi {
namespace {

constexpr const char* kLocationsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
constexpr const char* kCountriesKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Country List";
// Marks a missing value. A stored 0xFFFFFFFF cannot be told from a missing one, so it does not
// work as an "ID".
constexpr DWORD kNone = 0xFFFFFFFFu;

// The common countries, where the registry lists none.
const Country kBuiltInCountries[] = {
    {1, 1, "United States of America", "G", "1FG", "011EFG"},
    {2, 1, "Canada", "G", "1FG", "011EFG"},
    {7, 7, "Russia", "G", "8FG", "810EFG"},
    {27, 27, "South Africa", "G", "0FG", "00EFG"},
    {30, 30, "Greece", "G", "FG", "00EFG"},
    {31, 31, "Netherlands", "G", "0FG", "00EFG"},
    {32, 32, "Belgium", "G", "0FG", "00EFG"},
    {33, 33, "France", "FG", "FG", "00EFG"},
    {34, 34, "Spain", "FG", "FG", "00EFG"},
    {39, 39, "Italy", "FG", "FG", "00EFG"},
    {41, 41, "Switzerland", "G", "0FG", "00EFG"},
    {43, 43, "Austria", "G", "0FG", "00EFG"},
    {44, 44, "United Kingdom", "G", "0FG", "00EFG"},
    {45, 45, "Denmark", "G", "G", "00EFG"},
    {46, 46, "Sweden", "G", "0FG", "00EFG"},
    {47, 47, "Norway", "G", "G", "00EFG"},
    {48, 48, "Poland", "G", "0FG", "00EFG"},
    {49, 49, "Germany", "G", "0FG", "00EFG"},
    {52, 52, "Mexico", "G", "01FG", "00EFG"},
    {55, 55, "Brazil", "G", "0FG", "00EFG"},
    {61, 61, "Australia", "G", "0FG", "0011EFG"},
    {64, 64, "New Zealand", "G", "0FG", "00EFG"},
    {81, 81, "Japan", "G", "0FG", "010EFG"},
    {86, 86, "China", "G", "0FG", "00EFG"},
    {91, 91, "India", "G", "0FG", "00EFG"},
    {972, 972, "Israel", "G", "0FG", "00EFG"},
};

// The fallback covers a missing value, one of another type and one of another size, so callers
// need no error path of their own.
DWORD read_dword(HKEY key, const char* name, DWORD fallback) {
    DWORD type = 0, value = 0, bytes = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value)
        return fallback;
    return value;
}

std::string read_text(HKEY key, const char* name) {
    char buffer[256] = {};
    // One byte is held back because registry text may be stored without a terminator; the zeroed
    // buffer then still ends in one. A value of more than 255 bytes makes the query fail and reads
    // as empty text.
    DWORD type = 0, bytes = sizeof buffer - 1;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

bool write_dword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) == ERROR_SUCCESS;
}

bool write_text(HKEY key, const char* name, const std::string& text) {
    // REG_SZ data counts its terminator, hence the extra byte: "049" is written as 4 bytes.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The sub-key names under a key, in index order.
std::vector<std::string> sub_keys(HKEY key) {
    std::vector<std::string> names;
    // The first index that fails ends the walk, normally the one past the last sub-key. Names are
    // gathered before the callers open anything, so their work on the sub-keys does not disturb
    // the enumeration.
    for (DWORD i = 0;; ++i) {
        char name[128] = {};
        DWORD size = sizeof name;
        if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, strnlen(name, sizeof name));
    }
    return names;
}

// The id a sub-key stands for: the digits after "Location" in a list of
// version 2, else its "ID" value.
bool location_id(HKEY list, HKEY sub, const std::string& name, DWORD* id) {
    if (read_dword(list, "LocationListVersion", 0) == 2) {
        // "Location" is 8 characters long, so "Location12" is parsed from offset 8 and gives 12.
        // The length test drops a name without digits and keeps the offset inside the string.
        if (name.size() <= 8) return false;
        char* end = nullptr;
        const unsigned long v = std::strtoul(name.c_str() + 8, &end, 10);
        // Trailing characters disqualify the name: "Location5x" stops at the x and has no id.
        if (*end != '\0') return false;
        *id = static_cast<DWORD>(v);
        return true;
    }
    const DWORD v = read_dword(sub, "ID", kNone);
    if (v == kNone) return false;
    *id = v;
    return true;
}

// The sub-key of a location: found by id, or "Location<id>" for a new one.
std::string location_key_name(HKEY list, DWORD id) {
    // The name cannot simply be built from the id: outside version 2 a sub-key called "Home" may
    // hold "ID" 3, and writing to "Location3" would add a second location 3 beside it.
    for (const std::string& name : sub_keys(list)) {
        HKEY sub = 0;
        if (RegOpenKeyEx(list, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        DWORD found = 0;
        const bool match = location_id(list, sub, name, &found) && found == id;
        RegCloseKey(sub);
        if (match) return name;
    }
    // Also the result for an id that is not in the list, which write_location relies on to name a
    // new sub-key.
    return "Location" + std::to_string(id);
}

HKEY open_list(bool writable) {
    HKEY key = 0;
    // Writing creates the list key when it is missing; reading only opens it, so a lookup does not
    // change the registry. The caller owns the returned key and must close it; 0 means it could
    // not be opened.
    const LONG rc =
        writable ? RegCreateKeyEx(HKEY_LOCAL_MACHINE, kLocationsKey, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                 : RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLocationsKey, 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : 0;
}

}  // namespace

std::vector<Location> read_locations(DWORD* current) {
    std::vector<Location> out;
    // Set before the key is opened, so the caller also gets all ones when there is no list at all.
    if (current) *current = kNone;
    const HKEY list = open_list(false);
    if (!list) return out;
    if (current) *current = read_dword(list, "CurrentID", kNone);
    for (const std::string& name : sub_keys(list)) {
        HKEY sub = 0;
        if (RegOpenKeyEx(list, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        Location l;
        if (location_id(list, sub, name, &l.id)) {
            l.name = read_text(sub, "Name");
            l.country = read_dword(sub, "Country", 1);
            l.area_code = read_text(sub, "AreaCode");
            l.outside_access = read_text(sub, "OutsideAccess");
            l.long_distance_access = read_text(sub, "LongDistanceAccess");
            // A missing "Flags" reads as 1, so tone dialing is the default, as in Location itself.
            l.tone = (read_dword(sub, "Flags", 1) & 1) != 0;
            out.push_back(std::move(l));
        }
        RegCloseKey(sub);
    }
    RegCloseKey(list);
    return out;
}

bool write_location(Location& location) {
    const HKEY list = open_list(true);
    if (!list) return false;
    // A failed value clears this but does not stop the writing, so after false the location may be
    // partly stored.
    bool ok = true;
    // Only an empty list is switched to version 2. Existing sub-keys may have names without an id
    // in them, and location_id would no longer recognise those once the version said 2.
    if (sub_keys(list).empty() && read_dword(list, "LocationListVersion", 0) != 2)
        ok &= write_dword(list, "LocationListVersion", 2);
    if (location.id == 0) {
        DWORD next = read_dword(list, "NextID", 1);
        // 0 asks for a new id in write_location, so it cannot be given to a location.
        if (next == 0) next = 1;
        // An id no other location has.
        for (const Location& l : read_locations(nullptr))
            if (l.id >= next) next = l.id + 1;
        // Stored in the caller's object before the sub-key exists, so the id stays set even if
        // creating the key then fails.
        location.id = next;
        ok &= write_dword(list, "NextID", next + 1);
    }
    HKEY sub = 0;
    const std::string name = location_key_name(list, location.id);
    // RegCreateKeyEx opens a key that already exists, so new and changed locations share this
    // path.
    if (RegCreateKeyEx(list, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &sub, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(list);
        return false;
    }
    ok &= write_dword(sub, "ID", location.id);
    ok &= write_text(sub, "Name", location.name);
    ok &= write_dword(sub, "Country", location.country);
    ok &= write_text(sub, "AreaCode", location.area_code);
    ok &= write_text(sub, "OutsideAccess", location.outside_access);
    ok &= write_text(sub, "LongDistanceAccess", location.long_distance_access);
    ok &= write_dword(sub, "Flags", location.tone ? 1 : 0);
    RegCloseKey(sub);
    RegCloseKey(list);
    return ok;
}

// An unknown id resolves to a "Location<id>" name, and deleting a key that does not exist gives
// false. "CurrentID" is left alone, even when it names the deleted location.
bool delete_location(DWORD id) {
    const HKEY list = open_list(true);
    if (!list) return false;
    const std::string name = location_key_name(list, id);
    const bool ok = RegDeleteKey(list, name.c_str()) == ERROR_SUCCESS;
    RegCloseKey(list);
    return ok;
}

// The id is stored without looking for it in the list.
bool write_current_location(DWORD id) {
    const HKEY list = open_list(true);
    if (!list) return false;
    const bool ok = write_dword(list, "CurrentID", id);
    RegCloseKey(list);
    return ok;
}

std::vector<Country> read_countries() {
    std::vector<Country> out;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kCountriesKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (const std::string& name : sub_keys(key)) {
            HKEY sub = 0;
            if (RegOpenKeyEx(key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
            char* end = nullptr;
            const unsigned long id = std::strtoul(name.c_str(), &end, 10);
            // strtoul stops at the terminator for an empty name too, so that case needs its own
            // test. "44" becomes id 44, while a name with other characters after the digits is
            // skipped.
            if (*end == '\0' && !name.empty()) {
                Country c;
                c.id = static_cast<DWORD>(id);
                // Id and code are mostly equal, so the id is a usable default. They can differ: in
                // the built-in table Canada has id 2 and code 1.
                c.code = read_dword(sub, "CountryCode", c.id);
                c.name = read_text(sub, "Name");
                c.same_area_rule = read_text(sub, "SameAreaRule");
                c.long_distance_rule = read_text(sub, "LongDistanceRule");
                c.international_rule = read_text(sub, "InternationalRule");
                out.push_back(std::move(c));
            }
            RegCloseKey(sub);
        }
        RegCloseKey(key);
    }
    // All or nothing: a single usable registry entry replaces the whole built-in table, and the
    // two are not merged.
    if (out.empty()) out.assign(std::begin(kBuiltInCountries), std::end(kBuiltInCountries));
    return out;
}

}  // namespace mv::tapi
