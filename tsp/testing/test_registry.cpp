/*
 * Each setter passes through one helper that opens the key, writes a single value and closes the
 * key again. DefineCurrentPbx chains these writes to tie a location to a named PBX and stops at
 * the first failure, without undoing earlier writes.
 */
#include "tsp/testing/test_registry.h"

#include "platform/registry/registry.h"

namespace mv::tsp::testing {
namespace {

bool set_value(const std::string& path, const char* name, DWORD type, const void* data,
               DWORD size) {
    HKEY key = 0;
    // Opens the key if it exists and creates it otherwise, so callers need not prepare the path.
    if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != 0) return false;
    const LONG rc = RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == 0;
}

}  // namespace

bool SetMachineDword(const std::string& path, const char* name, DWORD value) {
    return set_value(path, name, REG_DWORD, &value, sizeof value);
}

bool SetMachineText(const std::string& path, const char* name, const std::string& text) {
    // The size of a REG_SZ value includes the terminating null: "Place1" is written as 7 bytes.
    return set_value(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool DefineCurrentPbx(DWORD permanent_provider_id, const std::string& name,
                      const PbxCommands& commands) {
    // Location1, CurrentID 1 and LocPbx1 share the same location number and must change together.
    const std::string location = std::string(kLocationsKey) + "\\Location1";
    const std::string provider =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider" +
        std::to_string(permanent_provider_id);
    const std::string pbx = "SOFTWARE\\Porvent\\Lumora\\Pbx\\" + name;
    bool ok = SetMachineDword(kLocationsKey, "LocationListVersion", 2) &&
              SetMachineDword(kLocationsKey, "CurrentID", 1) &&
              SetMachineText(location, "Name", "Place1") && SetMachineDword(location, "Flags", 1) &&
              SetMachineText(provider, "LocPbx1", name);
    // Values already in the PBX key but absent from commands remain.
    for (const auto& [value, text] : commands) ok = ok && SetMachineText(pbx, value.c_str(), text);
    return ok;
}

}  // namespace mv::tsp::testing
