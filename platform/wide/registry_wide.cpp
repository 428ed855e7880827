/*
 * Serves registry calls with UTF-16 text on top of the narrow registry, which holds strings as
 * UTF-8. Key and value names are converted on the way in and enumerated names on the way out.
 * Value data is converted only when its type is a string type; other data passes through byte for
 * byte. Because a string has different sizes in the two forms, a query reads and converts the
 * whole value before it can answer a size or judge the caller's buffer.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/wide/wide.h"
#include "platform/wide/wide_internal.h"

using mv::platform::wide::to_utf16;
using mv::platform::wide::to_utf8;

namespace {

bool is_string_type(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A name as the narrow functions take it; null stays null.
struct Narrow {
    // Null is remembered separately because to_utf8 turns it into an empty string, which is a
    // different name. The pointer from get() lives only as long as this object, so callers keep it
    // in a local variable across the narrow call.
    explicit Narrow(LPCWSTR text) : null(text == nullptr), value(to_utf8(text)) {}
    LPCSTR get() const { return null ? nullptr : value.c_str(); }
    bool null;
    std::string value;
};

// The whole data of a value as the narrow functions store it; a value that
// grows between the size query and the read is read again.
LONG read_narrow(HKEY key, LPCSTR name, DWORD& type, std::vector<BYTE>& bytes) {
    // Another writer can change the value between the two calls, so each attempt asks for the size
    // afresh. After four attempts that each found it grown, the caller gets ERROR_MORE_DATA.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        bytes.assign(size, 0);
        rc = RegQueryValueEx(key, name, nullptr, &type, bytes.empty() ? nullptr : bytes.data(),
                             &size);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) return rc;
        // The value may also have shrunk since the size query; the vector is cut to what was
        // really read.
        bytes.resize(size);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, DWORD sam, HKEY* result) {
    const Narrow path(sub_key);
    return RegOpenKeyEx(key, path.get(), options, sam, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                     DWORD sam, LPSECURITY_ATTRIBUTES sa, HKEY* result, LPDWORD disposition) {
    const Narrow path(sub_key);
    // Not const, so that data() gives a writable pointer, matching the non-const class parameter.
    std::string narrow_class = to_utf8(key_class);
    return RegCreateKeyEx(key, path.get(), reserved, key_class ? narrow_class.data() : nullptr,
                          options, sam, sa, result, disposition);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD data_bytes) {
    const Narrow value_name(name);
    DWORD stored_type = REG_NONE;
    DWORD size = 0;
    // Only the type matters from this first query: it decides whether the data needs converting at
    // all.
    LONG rc = RegQueryValueEx(key, value_name.get(), nullptr, &stored_type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (!is_string_type(stored_type))
        return RegQueryValueEx(key, value_name.get(), reserved, type, data, data_bytes);

    std::vector<BYTE> bytes;
    rc = read_narrow(key, value_name.get(), stored_type, bytes);
    if (rc != ERROR_SUCCESS) return rc;
    // Set before the buffer is judged, so the caller learns the type even when the answer is
    // ERROR_MORE_DATA.
    if (type) *type = stored_type;
    if (!is_string_type(stored_type))  // rewritten as another type meanwhile
        return RegQueryValueEx(key, value_name.get(), reserved, type, data, data_bytes);
    // The stored terminators are part of `bytes` and are converted with the rest; none is added if
    // the value was stored without one.
    const std::u16string wide = to_utf16(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const DWORD needed = static_cast<DWORD>(wide.size() * sizeof(WCHAR));
    // With neither buffer nor size the call just tells that the value exists, and its type. A
    // buffer without a size is refused, as its length is unknown.
    if (!data_bytes) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *data_bytes = needed;
        return ERROR_SUCCESS;
    }
    if (*data_bytes < needed) {
        *data_bytes = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, wide.data(), needed);
    *data_bytes = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD data_bytes) {
    const Narrow value_name(name);
    if (!is_string_type(type) || !data)
        return RegSetValueEx(key, value_name.get(), reserved, type, data, data_bytes);
    // The data is copied, since a BYTE pointer need not be aligned for WCHAR. The division rounds
    // down, so an odd last byte is dropped: 5 bytes give 2 characters.
    std::u16string wide(data_bytes / sizeof(WCHAR), u'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(WCHAR));
    // Converts by length, so the zeros between and after the strings of a REG_MULTI_SZ are stored
    // too. The size passed on is that of the UTF-8 text.
    const std::string narrow = to_utf8(wide.data(), wide.size());
    return RegSetValueEx(key, value_name.get(), reserved, type,
                         reinterpret_cast<const BYTE*>(narrow.data()),
                         static_cast<DWORD>(narrow.size()));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    const Narrow value_name(name);
    return RegDeleteValue(key, value_name.get());
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
    const Narrow path(sub_key);
    return RegDeleteKey(key, path.get());
}

LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_chars) {
    // A key name has at most 255 characters, each at most three bytes here.
    char narrow[256 * 3 + 1];
    const LONG rc = RegEnumKey(key, index, narrow, sizeof narrow);
    if (rc != ERROR_SUCCESS) return rc;
    const std::u16string wide = to_utf16(narrow);
    // The size must cover the terminator as well: a name of nine characters needs `name_chars` of
    // at least 10. On failure nothing is written to `name`.
    if (!name || wide.size() + 1 > name_chars) return ERROR_MORE_DATA;
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return ERROR_SUCCESS;
}
