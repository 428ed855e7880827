/*
 * Reads and writes single registry values, opening and closing the key within each call so that no
 * handle outlives it. The readers turn a missing key, a missing value, a wrong type or a bad size
 * into the caller's default, so only reg_value_exists can tell a stored value from a default. Both
 * writers go through write_value, which creates the key when it is absent.
 */
#include "hidden/registry_access.h"

#include <vector>

#include "platform/registry/registry.h"

namespace mv::hidden {
namespace {

// Strings longer than this are refused as their default.
constexpr DWORD kStringMax = 4096;

}  // namespace

DWORD reg_read_dword(HKEY root, const char* sub_key, const char* name, DWORD default_value) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, sub_key, 0, KEY_QUERY_VALUE, &key) != 0) return default_value;
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    // A value of another type or length counts as absent, so a number stored as text gives the
    // default.
    if (rc != 0 || type != REG_DWORD || bytes != sizeof value) return default_value;
    return value;
}

std::string reg_read_string(HKEY root, const char* sub_key, const char* name,
                            const std::string& default_value) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, sub_key, 0, KEY_QUERY_VALUE, &key) != 0) return default_value;
    DWORD type = 0;
    DWORD bytes = 0;
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes);
    std::string result = default_value;
    if (rc == 0 && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= kStringMax) {
        std::vector<BYTE> buffer(bytes + 1, 0);
        DWORD got = bytes;
        // If the value has grown since its size was asked, this call fails and the default already
        // in result stands.
        rc = RegQueryValueEx(key, name, nullptr, &type, buffer.data(), &got);
        if (rc == 0) {
            // The stored bytes may or may not hold their terminating zero.
            buffer[got < bytes ? got : bytes] = 0;
            // The text ends at its first zero byte; bytes stored after that are dropped.
            result.assign(reinterpret_cast<const char*>(buffer.data()));
        }
    }
    RegCloseKey(key);
    return result;
}

bool reg_value_exists(HKEY root, const char* sub_key, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, sub_key, 0, KEY_QUERY_VALUE, &key) != 0) return false;
    DWORD type = 0;
    DWORD bytes = 0;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes);
    RegCloseKey(key);
    return rc == 0;
}

namespace {

bool write_value(HKEY root, const char* sub_key, const char* name, DWORD type, const BYTE* data,
                 DWORD bytes) {
    HKEY key = 0;
    if (RegCreateKeyEx(root, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != 0)
        return false;
    const LONG rc = RegSetValueEx(key, name, 0, type, data, bytes);
    // The flush's own result is not looked at: success means that the value was set.
    RegFlushKey(key);
    RegCloseKey(key);
    return rc == 0;
}

}  // namespace

bool reg_write_dword(HKEY root, const char* sub_key, const char* name, DWORD value) {
    return write_value(root, sub_key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
}

bool reg_write_string(HKEY root, const char* sub_key, const char* name, const std::string& value) {
    // The size counts the terminating zero, so "AB" is stored as 3 bytes.
    return write_value(root, sub_key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
}

}  // namespace mv::hidden
