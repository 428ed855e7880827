/*
 * Each call looks up the setting's table row and passes that row's root, key path and name to a
 * registry routine, so callers name a value by enumerator and not by string. Nothing is cached
 * here. The row's type is not checked, so the caller has to pick the DWORD or the text function to
 * suit the setting.
 */
#include "hidden/settings/settings.h"

#include <cstdio>

#include "hidden/win32/registry_access.h"
#include "platform/registry/registry.h"

namespace mv::hidden {

DWORD read_setting(Setting id) {
    const SettingInfo& s = setting_info(id);
    return reg_read_dword(setting_root_key(s), setting_key_path(s).c_str(), s.name,
                          s.default_value);
}

DWORD read_setting_or(Setting id, DWORD default_value) {
    const SettingInfo& s = setting_info(id);
    return reg_read_dword(setting_root_key(s), setting_key_path(s).c_str(), s.name, default_value);
}

std::string read_setting_text(Setting id) {
    const SettingInfo& s = setting_info(id);
    // default_text is null in the DWORD rows; the empty text keeps that null from reaching
    // reg_read_string.
    return reg_read_string(setting_root_key(s), setting_key_path(s).c_str(), s.name,
                           s.default_text ? s.default_text : "");
}

bool write_setting(Setting id, DWORD value) {
    const SettingInfo& s = setting_info(id);
    return reg_write_dword(setting_root_key(s), setting_key_path(s).c_str(), s.name, value);
}

bool write_setting_text(Setting id, const std::string& value) {
    const SettingInfo& s = setting_info(id);
    return reg_write_string(setting_root_key(s), setting_key_path(s).c_str(), s.name, value);
}

namespace {

DWORD read_initialization(const char* format, DWORD index) {
    char name[32];
    // Index 3 with "Code%d" gives "Code3". The cast is there because %d takes an int and DWORD is
    // unsigned.
    std::snprintf(name, sizeof name, format, static_cast<int>(index));
    const std::string key = std::string(kMachinePrefix) + "PvHide32\\Initialization";
    return reg_read_dword(HKEY_LOCAL_MACHINE, key.c_str(), name, 0);
}

}  // namespace

DWORD read_initialization_code(DWORD index) {
    return read_initialization("Code%d", index);
}
DWORD read_initialization_data(DWORD index) {
    return read_initialization("Data%d", index);
}

}  // namespace mv::hidden
