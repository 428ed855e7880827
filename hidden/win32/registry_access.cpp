/*
 * Reads and writes single registry values, holding no key open between calls. Reads turn every
 * failure into the caller's default, so a caller who must tell a missing value from a stored
 * default asks reg_value_exists. Both writers share write_value, which reports whether the value
 * was set.
 */
#include "hidden/win32/registry_access.h"

#include <vector>

#include "common/registry_helpers.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::hidden {
namespace {

// Strings longer than this are refused as their default.
constexpr DWORD kStringMax = 4096;

}  // namespace

DWORD reg_read_dword(HKEY root, const char* sub_key, const char* name, DWORD default_value) {
    const HKEY key = win32::reg_open_key(root, sub_key, false);
    if (!key) return default_value;
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    win32::reg_close_key(key);
    // The size is checked along with the type, so a malformed value cannot be returned half
    // filled.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof value) return default_value;
    return value;
}

std::string reg_read_string(HKEY root, const char* sub_key, const char* name,
                            const std::string& default_value) {
    const HKEY key = win32::reg_open_key(root, sub_key, false);
    if (!key) return default_value;
    DWORD type = 0;
    DWORD bytes = 0;
    // Asks for type and size only; the data is fetched once both are acceptable.
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes);
    std::string result = default_value;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= kStringMax) {
        // One spare byte leaves room for a terminator: three stored bytes without a zero get
        // theirs at index 3.
        std::vector<BYTE> buffer(bytes + 1, 0);
        DWORD got = bytes;
        // The value may have changed since the size was asked; if it no longer fits, the call
        // fails and the default stands.
        rc = RegQueryValueEx(key, name, nullptr, &type, buffer.data(), &got);
        if (rc == ERROR_SUCCESS) {
            // The stored bytes may or may not hold their terminating zero.
            buffer[got < bytes ? got : bytes] = 0;
            result.assign(reinterpret_cast<const char*>(buffer.data()));
        }
    }
    win32::reg_close_key(key);
    return result;
}

bool reg_value_exists(HKEY root, const char* sub_key, const char* name) {
    const HKEY key = win32::reg_open_key(root, sub_key, false);
    if (!key) return false;
    DWORD type = 0;
    DWORD bytes = 0;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes);
    win32::reg_close_key(key);
    return rc == ERROR_SUCCESS;
}

namespace {

bool write_value(HKEY root, const char* sub_key, const char* name, DWORD type, const BYTE* data,
                 DWORD bytes) {
    const HKEY key = win32::reg_open_key(root, sub_key, true);
    if (!key) return false;
    const LONG rc = RegSetValueEx(key, name, 0, type, data, bytes);
    // Forces the change to disk at once; its result does not affect the return value.
    RegFlushKey(key);
    win32::reg_close_key(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

bool reg_write_dword(HKEY root, const char* sub_key, const char* name, DWORD value) {
    return write_value(root, sub_key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
}

bool reg_write_string(HKEY root, const char* sub_key, const char* name, const std::string& value) {
    // The size includes the terminating zero, as REG_SZ data should.
    return write_value(root, sub_key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
}

}  // namespace mv::hidden
