/*
 * Builds the registry path of each configuration key and opens it in the constructor, so an object
 * is made and opened in one step. Only the user's settings lie under HKEY_CURRENT_USER.
 */
#include "tsp/key_classes.h"

#include <string>

#include "platform/registry/registry.h"

namespace mv::tsp {
namespace {

// `base` followed by a backslash and `sub_key` when one is given.
std::u16string below(const WCHAR* base, const WCHAR* sub_key) {
    std::u16string path = base;
    if (sub_key) {
        path += u'\\';
        path += sub_key;
    }
    return path;
}

}  // namespace

HiddenSettingsKey::HiddenSettingsKey(bool create) {
    Open(HKEY_LOCAL_MACHINE, kHiddenSettingsPath, create);
}

TonesKey::TonesKey(const WCHAR* tone_name) {
    // A null or empty name opens nothing, so the parent of the tone tables is not taken for a
    // tone.
    if (tone_name && *tone_name)
        Open(HKEY_LOCAL_MACHINE, below(kTonesPath, tone_name).c_str(), false);
}

ProviderKey::ProviderKey(DWORD permanent_provider_id, bool create) {
    // The digits are ASCII, so each widens to one character: ID 7 gives a path ending in
    // Provider7.
    const std::string id = std::to_string(permanent_provider_id);
    const std::u16string path = kProviderPathPrefix + std::u16string(id.begin(), id.end());
    Open(HKEY_LOCAL_MACHINE, path.c_str(), create);
}

PbxKey::PbxKey(const WCHAR* pbx_name, bool create) {
    Open(HKEY_LOCAL_MACHINE, below(kPbxPath, pbx_name).c_str(), create);
}

LocationsKey::LocationsKey(const WCHAR* sub_key) {
    Open(HKEY_LOCAL_MACHINE, below(kLocationsPath, sub_key).c_str(), false);
}

UserSettingsKey::UserSettingsKey() {
    Open(HKEY_CURRENT_USER, kUserSettingsPath, false);
}

}  // namespace mv::tsp
