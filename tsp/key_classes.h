// The registry keys of the provider's configuration, each with its root and
// path. All open without create unless asked: the provider reads the hidden
// application's keys and writes only its own.
//
//   HiddenSettingsKey  HKLM SOFTWARE\Porvent\Lumora\PvHide32
//   TonesKey           HKLM SOFTWARE\Porvent\Lumora\PvHide32\Tones\<tone>
//   ProviderKey        HKLM SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony\Provider<id>
//   PbxKey             HKLM SOFTWARE\Porvent\Lumora\Pbx[\<PBX name>]
//   LocationsKey       HKLM
//   SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony\Locations[\<sub-key>] UserSettingsKey HKCU
//   SOFTWARE\Kadrix\PvHide32
#pragma once

#include "tsp/registry_key.h"

namespace mv::tsp {

inline constexpr const WCHAR* kHiddenSettingsPath = u"SOFTWARE\\Porvent\\Lumora\\PvHide32";
inline constexpr const WCHAR* kTonesPath = u"SOFTWARE\\Porvent\\Lumora\\PvHide32\\Tones";
inline constexpr const WCHAR* kProviderPathPrefix =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider";
inline constexpr const WCHAR* kPbxPath = u"SOFTWARE\\Porvent\\Lumora\\Pbx";
inline constexpr const WCHAR* kLocationsPath =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
inline constexpr const WCHAR* kUserSettingsPath = u"SOFTWARE\\Kadrix\\PvHide32";

class HiddenSettingsKey : public RegistryKey {
  public:
    explicit HiddenSettingsKey(bool create = false);
};

// The table of one tone (a sub-key per tone name).
class TonesKey : public RegistryKey {
  public:
    explicit TonesKey(const WCHAR* tone_name);
};

// The provider's own key for its permanent provider ID.
class ProviderKey : public RegistryKey {
  public:
    explicit ProviderKey(DWORD permanent_provider_id, bool create = false);
};

// The PBX definitions' key, or the definition of one PBX.
class PbxKey : public RegistryKey {
  public:
    explicit PbxKey(const WCHAR* pbx_name = nullptr, bool create = false);
};

// TAPI's list of dialing locations, or one location's sub-key.
class LocationsKey : public RegistryKey {
  public:
    explicit LocationsKey(const WCHAR* sub_key = nullptr);
};

class UserSettingsKey : public RegistryKey {
  public:
    UserSettingsKey();
};

}  // namespace mv::tsp
