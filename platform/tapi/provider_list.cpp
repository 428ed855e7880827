// The telephony service providers, listed in the registry's telephony keys:
// under "...\Telephony\Providers" the count "NumProviders", the next
// permanent id "NextProviderID", and for each index i from 0 the provider's
// "ProviderID<i>" and "ProviderFileName<i>". Removing a provider moves the
// ones after it down by one index.
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi_internal.h"
#include "platform/window/window.h"

namespace mv::tapi {
namespace {

constexpr const char* kProvidersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Providers";
constexpr DWORD kFileNameMax = 260;

struct Provider {
    DWORD id = 0;
    std::string file;
};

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
    char buffer[kFileNameMax + 1] = {};
    DWORD type = 0;
    DWORD bytes = kFileNameMax;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                        &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    buffer[bytes < kFileNameMax ? bytes : kFileNameMax] = '\0';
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

// The listed providers; entries whose values are missing are left out.
std::vector<Provider> read_list(HKEY key) {
    std::vector<Provider> list;
    const DWORD count = read_dword(key, "NumProviders", 0);
    for (DWORD i = 0; i < count; ++i) {
        Provider p;
        p.id = read_dword(key, indexed("ProviderID", i), 0);
        if (p.id == 0 || !read_text(key, indexed("ProviderFileName", i), p.file)) continue;
        list.push_back(std::move(p));
    }
    return list;
}

bool write_list(HKEY key, const std::vector<Provider>& list, DWORD old_count) {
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

bool owner_valid(HWND owner) {
    return owner == 0 || IsWindow(owner);
}

}  // namespace
}  // namespace mv::tapi

using namespace mv::tapi;

extern "C" LONG lineAddProvider(LPCSTR provider_file, HWND owner, LPDWORD provider_id) {
    if (!provider_file || !provider_id) return LINEERR_INVALPOINTER;
    const std::size_t length = strnlen(provider_file, kFileNameMax + 1);
    if (length == 0 || length > kFileNameMax) return LINEERR_INVALPARAM;
    if (!owner_valid(owner)) return LINEERR_INVALPARAM;
    const HKEY key = open_providers(true);
    if (!key) return LINEERR_OPERATIONFAILED;
    std::vector<Provider> list = read_list(key);
    const DWORD old_count = read_dword(key, "NumProviders", 0);
    DWORD id = read_dword(key, "NextProviderID", 1);
    for (const Provider& p : list)
        if (p.id >= id) id = p.id + 1;
    list.push_back({id, std::string(provider_file, length)});
    const bool ok = write_list(key, list, old_count) && write_dword(key, "NextProviderID", id + 1);
    RegCloseKey(key);
    if (!ok) return LINEERR_OPERATIONFAILED;
    *provider_id = id;
    return 0;
}

extern "C" LONG lineRemoveProvider(DWORD provider_id, HWND owner) {
    if (!owner_valid(owner)) return LINEERR_INVALPARAM;
    const HKEY key = open_providers(true);
    if (!key) return LINEERR_OPERATIONFAILED;
    std::vector<Provider> list = read_list(key);
    const DWORD old_count = read_dword(key, "NumProviders", 0);
    std::size_t before = list.size();
    std::erase_if(list, [&](const Provider& p) { return p.id == provider_id; });
    LONG result = LINEERR_INVALPARAM;
    if (list.size() != before)
        result = write_list(key, list, old_count) ? 0 : LINEERR_OPERATIONFAILED;
    RegCloseKey(key);
    return result;
}

extern "C" LONG lineGetProviderList(DWORD api_version, LINEPROVIDERLIST* list) {
    if (api_version < TAPI_VERSION_1_4 || api_version > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (!list) return LINEERR_INVALPOINTER;
    const DWORD total = list->dwTotalSize;
    if (total < sizeof(LINEPROVIDERLIST)) return LINEERR_STRUCTURETOOSMALL;
    std::vector<Provider> providers;
    if (const HKEY key = open_providers(false)) {
        providers = read_list(key);
        RegCloseKey(key);
    }
    // The entries come first, then the file names; as many providers as fit
    // whole are given, the needed size counts them all.
    const DWORD fixed = sizeof(LINEPROVIDERLIST);
    const DWORD count = static_cast<DWORD>(providers.size());
    DWORD needed = fixed + count * sizeof(LINEPROVIDERENTRY);
    for (const Provider& p : providers) needed += static_cast<DWORD>(p.file.size() + 1);
    DWORD fit = 0;
    DWORD names = 0;
    for (DWORD k = 1; k <= count; ++k) {
        const DWORD with = names + static_cast<DWORD>(providers[k - 1].file.size() + 1);
        if (fixed + k * sizeof(LINEPROVIDERENTRY) + with > total) break;
        names = with;
        fit = k;
    }
    auto* base = reinterpret_cast<BYTE*>(list);
    auto* entries = reinterpret_cast<LINEPROVIDERENTRY*>(base + fixed);
    DWORD name_offset = fixed + fit * static_cast<DWORD>(sizeof(LINEPROVIDERENTRY));
    for (DWORD i = 0; i < fit; ++i) {
        const std::string& file = providers[i].file;
        const DWORD size = static_cast<DWORD>(file.size() + 1);
        entries[i] = {providers[i].id, size, name_offset};
        std::memcpy(base + name_offset, file.c_str(), size);
        name_offset += size;
    }
    list->dwNeededSize = needed;
    list->dwUsedSize = name_offset;
    list->dwNumProviders = fit;
    list->dwProviderListSize = fit * static_cast<DWORD>(sizeof(LINEPROVIDERENTRY));
    list->dwProviderListOffset = fixed;
    return 0;
}
