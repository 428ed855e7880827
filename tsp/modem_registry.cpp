/*
 * Finds the PC's modems in the registry and turns an entry number into a port, a list line or a
 * key path. ModemClassKeyPath is the root of it all: the readers look the class key up afresh on
 * each call, so they keep no state between calls. CountModems and FillModemList share one walk
 * over the entries, which leaves it to GetModemInfo to decide whether an entry is complete. The
 * one lasting state is the key path text, which SetPassThroughEntry writes and ModemKeyPath hands
 * out.
 */
#include "tsp/modem_registry.h"

#include "common/os_class.h"
#include "platform/registry/registry.h"
#include "platform/window/list_messages.h"
#include "tsp/config_values.h"
#include "tsp/registry_key.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

constexpr const WCHAR* kNtClassList = u"System\\CurrentControlSet\\Control\\Class";
constexpr const WCHAR* kNineXModemClass = u"System\\CurrentControlSet\\Services\\Class\\Modem";
constexpr const WCHAR* kEnumPrefix = u"ENUM\\";
constexpr std::size_t kClassChars = 10;  // "Class": 9 characters and the terminator
constexpr std::size_t kEntryNameChars = 40;
constexpr std::size_t kSubKeyChars = 260;
constexpr std::size_t kMatchingIdChars = 260;
constexpr DWORD kMaxComPort = 9999;

// ModemKeyPath returns a pointer to this buffer, not a copy, so the next SetPassThroughEntry
// changes the text a caller already holds. It is empty until the first one.
WCHAR g_key_path[kModemKeyPathChars] = {};

// A four-digit entry name, and its number.
bool entry_number(const WCHAR* name, DWORD* number) {
    // The length check comes first so that the loop reads exactly four characters; "0012" gives
    // 12, while "12" is refused.
    if (StrLen(name) != 4) return false;
    DWORD n = 0;
    for (int i = 0; i < 4; ++i) {
        if (name[i] < u'0' || name[i] > u'9') return false;
        n = n * 10 + static_cast<DWORD>(name[i] - u'0');
    }
    *number = n;
    return true;
}

std::u16string entry_name(DWORD entry) {
    WCHAR name[kEntryNameChars];
    FormatText(name, kEntryNameChars, u"%.04d", static_cast<int>(entry));
    return name;
}

// The port of a plug-and-play modem: "PORTNAME" of the first instance of the
// first device under ENUM\<bus> whose name begins with the rest of the id.
bool pnp_port(const WCHAR* matching_id, WCHAR* port) {
    const WCHAR* slash = StrFindChar(matching_id, u'\\');
    // An id without a backslash, or with nothing before it, names no bus to search.
    if (!slash || slash == matching_id) return false;
    const std::u16string bus(matching_id, slash);
    const std::u16string rest(slash + 1);
    RegistryKey bus_key;
    if (!bus_key.Open(HKEY_LOCAL_MACHINE, (kEnumPrefix + bus).c_str(), false)) return false;
    for (DWORD index = 0;; ++index) {
        WCHAR device[kSubKeyChars];
        if (RegEnumKeyT(bus_key.Handle(), index, device, kSubKeyChars) != 0) return false;
        // The comparison is case-sensitive and covers only the beginning, so "VEN_11C1&DEV_0450"
        // accepts the device "VEN_11C1&DEV_0450&SUBSYS_1".
        if (StrLen(device) < rest.size() || std::u16string(device, rest.size()) != rest) continue;
        const std::u16string device_path = kEnumPrefix + bus + u"\\" + device;
        RegistryKey device_key;
        // The first matching device decides: if it has no readable instance or port, the search
        // fails and does not go on to the next match.
        if (!device_key.Open(HKEY_LOCAL_MACHINE, device_path.c_str(), false)) return false;
        WCHAR instance[kSubKeyChars];
        if (RegEnumKeyT(device_key.Handle(), 0, instance, kSubKeyChars) != 0) return false;
        RegistryKey instance_key;
        if (!instance_key.Open(HKEY_LOCAL_MACHINE, (device_path + u"\\" + instance).c_str(), false))
            return false;
        instance_key.ReadString(u"PORTNAME", port, kModemPortChars, u"");
        return port[0] != 0;
    }
}

}  // namespace

std::u16string ModemClassKeyPath() {
    // Outside the NT family the path is fixed and is returned without a check that the key exists.
    if (!win32::os_is_nt_family()) return kNineXModemClass;
    RegistryKey list;
    if (!list.Open(HKEY_LOCAL_MACHINE, kNtClassList, false)) return {};
    for (DWORD index = 0;; ++index) {
        WCHAR name[kSubKeyChars];
        if (RegEnumKeyT(list.Handle(), index, name, kSubKeyChars) != 0) return {};
        const std::u16string path = std::u16string(kNtClassList) + u"\\" + name;
        RegistryKey sub;
        // A class key that cannot be opened is passed over, so it does not hide a modem class
        // further on.
        if (!sub.Open(HKEY_LOCAL_MACHINE, path.c_str(), false)) continue;
        WCHAR class_name[kClassChars];
        sub.ReadString(u"Class", class_name, kClassChars, u"");
        if (StrCompareNoCase(class_name, u"Modem") == 0) return path;
    }
}

bool GetModemInfo(const WCHAR* entry_name_text, WCHAR* port, WCHAR* model) {
    if (port) port[0] = 0;
    if (model) model[0] = 0;
    const std::u16string class_path = ModemClassKeyPath();
    if (class_path.empty() || !entry_name_text) return false;
    RegistryKey entry;
    if (!entry.Open(HKEY_LOCAL_MACHINE, (class_path + u"\\" + entry_name_text).c_str(), false))
        return false;
    // Starts as true so that an item nobody asked for cannot make the result false.
    bool found = true;
    if (port) {
        entry.ReadString(u"AttachedTo", port, kModemPortChars, u"");
        if (port[0] == 0) {
            WCHAR matching_id[kMatchingIdChars];
            entry.ReadString(u"MatchingDeviceId", matching_id, kMatchingIdChars, u"");
            found = pnp_port(matching_id, port);
        }
    }
    if (model) {
        entry.ReadString(u"Model", model, kModemModelChars, u"");
        // The model is read even after the port was not found, so the caller gets it although the
        // result is false.
        found = found && model[0] != 0;
    }
    return found;
}

namespace {

// Calls `each` for every modem entry with port and model, in index order.
template <typename F>
void for_each_modem(F each) {
    const std::u16string class_path = ModemClassKeyPath();
    if (class_path.empty()) return;
    RegistryKey modems;
    if (!modems.Open(HKEY_LOCAL_MACHINE, class_path.c_str(), false)) return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[kEntryNameChars];
        if (RegEnumKeyT(modems.Handle(), index, name, kEntryNameChars) != 0) return;
        DWORD number = 0;
        if (!entry_number(name, &number)) continue;
        WCHAR port[kModemPortChars];
        WCHAR model[kModemModelChars];
        // Both buffers are passed, so an entry lacking either its port or its model is left out
        // here for the count and the list alike.
        if (GetModemInfo(name, port, model)) each(number, name, port, model);
    }
}

}  // namespace

DWORD CountModems() {
    DWORD count = 0;
    for_each_modem([&count](DWORD, const WCHAR*, const WCHAR*, const WCHAR*) { ++count; });
    return count;
}

void FillModemList(HWND list, DWORD current_entry) {
    SendMessageTextT(list, LB_ADDSTRING, 0, u"Disable Pass-Through mode");
    LRESULT selected = 0;
    LRESULT line_index = 1;
    for_each_modem([&](DWORD number, const WCHAR* name, const WCHAR* port, const WCHAR* model) {
        // Names are four digits here, so the longest line needs 200 + 259 + 4 characters, 7 from
        // the format and the terminator: 471 of the 501.
        WCHAR line[kModemModelChars + kModemPortChars + kEntryNameChars];
        FormatText(line, sizeof line / sizeof line[0], u"%s on %s (%s)", model, port, name);
        SendMessageTextT(list, LB_ADDSTRING, 0, line);
        if (number == current_entry) selected = line_index;
        ++line_index;
    });
    SendMessageT(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    SetFocus(list);
}

DWORD GetModemPort(DWORD entry) {
    WCHAR port[kModemPortChars];
    // The model is not asked for, so an entry without one still yields its port.
    if (!GetModemInfo(entry_name(entry).c_str(), port, nullptr)) return 0;
    if (StrCompareNoCaseN(port, u"COM", 3) != 0) return 0;
    DWORD number = 0;
    for (const WCHAR* p = port + 3; *p >= u'0' && *p <= u'9'; ++p) {
        number = number * 10 + static_cast<DWORD>(*p - u'0');
        // Checking after each digit keeps the number from overflowing: it is at most 9999 before a
        // step and 99999 after it.
        if (number > kMaxComPort) return 0;
    }
    return number;
}

void SetPassThroughEntry(DWORD entry) {
    const std::u16string class_path = ModemClassKeyPath();
    // Entry 999 is taken by this meaning, so a sub-key named "0999" cannot be chosen.
    const std::u16string name = entry == kNoPassThroughEntry ? u"XXXX" : entry_name(entry);
    StrCopy(g_key_path, kModemKeyPathChars, (class_path + u"\\" + name).c_str());
}

const WCHAR* ModemKeyPath() {
    return g_key_path;
}

}  // namespace mv::tsp
