// HKCR access of the component facility.
#include "platform/com/com_registry.h"

#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::com::detail {
namespace {

// Reads, writes and deletes keys and values below HKEY_CLASSES_ROOT; a function that opens a key
// closes it before returning. Both writers go through set_value, which creates the key first and
// then stores the data, if there is any. Writers and deleters return the registry code as an
// HRESULT, while the reader and the emptiness test turn failures into nothing or false.
HRESULT set_value(const std::string& path, const char* name, DWORD type, const BYTE* data,
                  DWORD bytes) {
    HKEY key = 0;
    LONG r = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS && data) r = RegSetValueEx(key, name, 0, type, data, bytes);
    if (key) RegCloseKey(key);
    return HRESULT_FROM_WIN32(static_cast<DWORD>(r));
}

}  // namespace

HRESULT write_key(const std::string& path, const char* name, const std::string* value) {
    // The size includes the terminating zero, so "1.0" is stored as 4 bytes. A null value creates
    // the key alone.
    return set_value(path, name, REG_SZ,
                     value ? reinterpret_cast<const BYTE*>(value->c_str()) : nullptr,
                     value ? static_cast<DWORD>(value->size() + 1) : 0);
}

HRESULT write_dword(const std::string& path, const char* name, DWORD value) {
    return set_value(path, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::optional<std::string> read_text(const std::string& path, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, bytes = 0;
    std::optional<std::string> text;
    // The first query fetches only type and size, so a value of another type is rejected before
    // its data is read.
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The extra zero byte ends the text even if it was stored without a terminator: 3 bytes
        // "abc" get a buffer of 4. A REG_EXPAND_SZ text comes back with its variables unexpanded.
        std::vector<char> data(bytes + 1, 0);
        if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                            &bytes) == ERROR_SUCCESS)
            text = std::string(data.data());  // up to its terminator
    }
    RegCloseKey(key);
    return text;
}

HRESULT delete_key(const std::string& path) {
    const LONG r = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    return r == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(r));
}

HRESULT delete_value(const std::string& path, const char* name) {
    HKEY key = 0;
    LONG r = RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_SET_VALUE, &key);
    if (r == ERROR_SUCCESS) {
        r = RegDeleteValue(key, name);
        RegCloseKey(key);
    }
    // r holds the result of the open or of the delete, so a missing key and a missing value both
    // give S_OK.
    return r == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(r));
}

bool key_is_empty(const std::string& path) {
    HKEY key = 0;
    // A key that is missing or cannot be opened answers false, not empty.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    const LONG r = RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

}  // namespace mv::com::detail
