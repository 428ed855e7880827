/*
 * Keeps the provider list in the registry by reading it whole into a vector, changing that, and
 * writing it back. Lookups open the key read-only and treat a key that won't open as an empty
 * list, while changes open it writable, creating it if absent. No state is held between calls:
 * each public function opens the key, works through the helpers and closes it again.
 */
#include "platform/tapi/provider_registry.h"

#include <algorithm>
#include <cstring>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi_constants.h"

namespace mv::tapi {
namespace {

constexpr const char* kProvidersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Providers";

std::string indexed(const char* name, DWORD i) {
    return std::string(name) + std::to_string(i);
}

DWORD read_dword(HKEY key, const std::string& name, DWORD fallback) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                        &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value)
        return fallback;
    return value;
}

bool read_text(HKEY key, const std::string& name, std::string& out) {
    char buffer[kProviderFileNameMax + 1] = {};
    DWORD type = 0;
    DWORD bytes = kProviderFileNameMax;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                        &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The query is offered one byte less than the buffer holds, so there is room for this
    // terminator even when the stored text has none.
    buffer[bytes < kProviderFileNameMax ? bytes : kProviderFileNameMax] = '\0';
    out = buffer;
    return true;
}

bool write_dword(HKEY key, const std::string& name, DWORD value) {
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) == ERROR_SUCCESS;
}

bool write_text(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

std::vector<ProviderEntry> read_list(HKEY key) {
    std::vector<ProviderEntry> list;
    const DWORD count = read_dword(key, "NumProviders", 0);
    // The cap bounds the loop when the stored count is damaged.
    for (DWORD i = 0; i < count && i < 1000; ++i) {
        ProviderEntry p;
        p.id = read_dword(key, indexed("ProviderID", i), 0);
        // Id 0 doubles as the fallback for an unreadable id, so it can't belong to a listed
        // provider.
        if (p.id == 0 || !read_text(key, indexed("ProviderFileName", i), p.file)) continue;
        list.push_back(std::move(p));
    }
    return list;
}

// Rewrites the entries from index 0, then deletes the indexes left over from old_count. With three
// stored and one removed, 0 and 1 are rewritten and 2 is deleted. A failed write doesn't stop the
// rest, but makes the result false.
bool write_list(HKEY key, const std::vector<ProviderEntry>& list, DWORD old_count) {
    bool ok = true;
    for (DWORD i = 0; i < list.size(); ++i) {
        ok &= write_dword(key, indexed("ProviderID", i), list[i].id);
        ok &= write_text(key, indexed("ProviderFileName", i), list[i].file);
    }
    for (DWORD i = static_cast<DWORD>(list.size()); i < old_count; ++i) {
        RegDeleteValue(key, indexed("ProviderID", i).c_str());
        RegDeleteValue(key, indexed("ProviderFileName", i).c_str());
    }
    ok &= write_dword(key, "NumProviders", static_cast<DWORD>(list.size()));
    return ok;
}

HKEY open_providers(bool writable) {
    HKEY key = 0;
    const LONG rc =
        writable ? RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProvidersKey, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                 : RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProvidersKey, 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : 0;
}

// The stored counter, raised above every listed id: a counter of 3 with ids 2 and 5 gives 6.
DWORD next_id(HKEY key, const std::vector<ProviderEntry>& list) {
    DWORD id = read_dword(key, "NextProviderID", 1);
    for (const ProviderEntry& p : list)
        if (p.id >= id) id = p.id + 1;
    return id;
}

}  // namespace

std::vector<ProviderEntry> registered_providers() {
    std::vector<ProviderEntry> list;
    if (const HKEY key = open_providers(false)) {
        list = read_list(key);
        RegCloseKey(key);
    }
    return list;
}

// Reserves nothing: until register_provider stores the id, a second call gives the same one.
bool next_provider_id(DWORD* id) {
    const HKEY key = open_providers(false);
    if (!key) {
        *id = 1;
        return true;
    }
    *id = next_id(key, read_list(key));
    RegCloseKey(key);
    return true;
}

bool register_provider(const std::string& file, DWORD id) {
    const HKEY key = open_providers(true);
    if (!key) return false;
    std::vector<ProviderEntry> list = read_list(key);
    // The stored count, not list.size(), because read_list may have skipped entries whose values
    // still need clearing.
    const DWORD old_count = read_dword(key, "NumProviders", 0);
    const DWORD next = next_id(key, list);
    bool ok = id != 0 && std::none_of(list.begin(), list.end(),
                                      [&](const ProviderEntry& p) { return p.id == id; });
    if (ok) {
        list.push_back({id, file});
        // The counter never moves back: with next at 6, id 6 stores 7 and id 4 stores 6.
        ok = write_list(key, list, old_count) &&
             write_dword(key, "NextProviderID", id >= next ? id + 1 : next);
    }
    RegCloseKey(key);
    return ok;
}

LONG unregister_provider(DWORD id) {
    const HKEY key = open_providers(true);
    if (!key) return LINEERR_OPERATIONFAILED;
    std::vector<ProviderEntry> list = read_list(key);
    const DWORD old_count = read_dword(key, "NumProviders", 0);
    const std::size_t before = list.size();
    // NextProviderID is left alone here, so a removed provider's id isn't handed out again.
    std::erase_if(list, [&](const ProviderEntry& p) { return p.id == id; });
    LONG result = LINEERR_INVALPARAM;
    if (list.size() != before)
        result = write_list(key, list, old_count) ? 0 : LINEERR_OPERATIONFAILED;
    RegCloseKey(key);
    return result;
}

}  // namespace mv::tapi
