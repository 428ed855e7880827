/*
 * Reads and writes single registry values under the machine key or the user key. Each helper
 * builds the full path with reg_base_path, opens the key with reg_open_key, handles one value and
 * closes the key again, so no handle is kept between calls. Reads check the type and size of what
 * is stored before they trust it, and reads never create a key. Writes go through the branch of
 * reg_open_key that creates the key when opening fails.
 */
#include "common/registry_helpers.h"

#include <cstring>
#include <vector>

#include "common/debug_log.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::win32 {
namespace {

// Reading is included, so a key opened for writing can also be queried.
constexpr DWORD kWriteAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
// Strings longer than this are not read; the default stays.
constexpr DWORD kTextMax = 4096;

}  // namespace

HKEY reg_base_root(RegKeyBase base) {
    return base == RegKeyBase::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Both bases end in a backslash, so sub_key is appended without one. A null sub_key gives the base
// itself.
std::string reg_base_path(RegKeyBase base, const char* sub_key) {
    std::string path = base == RegKeyBase::Machine ? kMachineKeyBase : kUserKeyBase;
    if (sub_key) path += sub_key;
    return path;
}

// The caller owns the key returned and closes it with reg_close_key. Any failed open for writing
// leads to the attempt to create, also one that was denied and not just a missing key.
HKEY reg_open_key(HKEY root, const char* sub_key, bool writable) {
    HKEY key = 0;
    const DWORD access = writable ? kWriteAccess : KEY_READ;
    const LONG rc = RegOpenKeyEx(root, sub_key, 0, access, &key);
    if (rc == ERROR_SUCCESS) return key;
    if (!writable) return 0;
    debug_log(" Could not open registry key (%.08lx)", static_cast<unsigned long>(rc));
    debug_log(" Trying to create key...");
    char key_class[] = "REG_SZ";
    const LONG created = RegCreateKeyEx(root, sub_key, 0, key_class, REG_OPTION_NON_VOLATILE,
                                        access, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) {
        // Registry functions return their error instead of setting it, so it is stored here for
        // the caller.
        SetLastError(static_cast<DWORD>(created));
        debug_log(" Could not create registry key (%.08lx)",
                  static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    return key;
}

void reg_close_key(HKEY key) {
    if (key) RegCloseKey(key);
}

DWORD reg_read_dword(RegKeyBase base, const char* sub_key, const char* value, DWORD default_value) {
    const HKEY key = reg_open_key(reg_base_root(base), reg_base_path(base, sub_key).c_str(), false);
    if (!key) return default_value;
    DWORD type = 0;
    DWORD data = 0;
    DWORD bytes = sizeof data;
    const LONG rc =
        RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
    reg_close_key(key);
    // A shorter value also fits into data and is read without an error. Two bytes of REG_BINARY,
    // for example, arrive with bytes = 2 and must give the default.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof data) return default_value;
    return data;
}

int reg_write_dword(RegKeyBase base, const char* sub_key, const char* value, DWORD data) {
    const HKEY key = reg_open_key(reg_base_root(base), reg_base_path(base, sub_key).c_str(), true);
    if (!key) return 0;
    const LONG rc =
        RegSetValueEx(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegFlushKey(key);
    reg_close_key(key);
    // The result is that of setting the value; a failed flush is not reported.
    return rc == ERROR_SUCCESS ? 1 : 0;
}

DWORD reg_read_string(RegKeyBase base, const char* sub_key, const char* value,
                      const char* default_value, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    // The default goes in first, cut to fit if need be, so the early returns below leave a usable
    // text.
    copy_text(buffer, size, default_value);
    const HKEY key = reg_open_key(reg_base_root(base), reg_base_path(base, sub_key).c_str(), false);
    if (!key) return 0;
    // Read into a buffer of our own, so that a failed or foreign read leaves
    // the default whole.
    std::vector<BYTE> data(size);
    DWORD type = 0;
    DWORD bytes = size;
    const LONG rc = RegQueryValueEx(key, value, nullptr, &type, data.data(), &bytes);
    reg_close_key(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > size) return 0;
    // The stored bytes may lack their terminator; the text ends within them.
    const std::size_t n = strnlen(reinterpret_cast<const char*>(data.data()), bytes);
    // Text without a terminator can fill all of size and leave no room for the zero. Seven letters
    // stored without one give n = 7 for a 7-byte buffer, and the default stays.
    if (n >= size) return 0;
    std::memcpy(buffer, data.data(), n);
    buffer[n] = '\0';
    return bytes;
}

std::string reg_read_text(RegKeyBase base, const char* sub_key, const char* value,
                          const std::string& default_value) {
    std::vector<char> buffer(kTextMax);
    // The count tells a stored empty text from a missing one: a lone terminator counts 1 and gives
    // an empty string, while 0 gives default_value.
    if (!reg_read_string(base, sub_key, value, "", buffer.data(), kTextMax)) return default_value;
    return std::string(buffer.data());
}

int reg_write_user_string(const char* sub_key, const char* value, const char* text) {
    const HKEY key =
        reg_open_key(HKEY_CURRENT_USER, reg_base_path(RegKeyBase::User, sub_key).c_str(), true);
    if (!key) return 0;
    // A null text is stored as an empty string, with its terminator as the one byte.
    const char* t = text ? text : "";
    const LONG rc = RegSetValueEx(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(t),
                                  static_cast<DWORD>(std::strlen(t) + 1));
    RegFlushKey(key);
    reg_close_key(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace mv::win32
