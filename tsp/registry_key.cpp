/*
 * Wraps one registry key and picks the wide or the narrow registry call by the system family at
 * each operation. A successful Open sets handle, root and path together and Close clears all
 * three; the other operations test the handle before they touch the registry. The indexed forms
 * build the name and pass it on to the plain ones. Root and path are kept because a key is deleted
 * by its path, not by its handle.
 */
#include "tsp/registry_key.h"

#include <cstring>
#include <vector>

#include "common/os_class.h"
#include "platform/registry/registry.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr DWORD kWriteAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

bool nt() {
    return win32::os_is_nt_family();
}

// The length -1 makes the count include the terminator, so the string is sized for it and then cut
// by one: "abc" gives n = 4 and a result of 3 bytes. Null or a failed conversion gives an empty
// string.
std::string narrow(const WCHAR* text) {
    if (!text) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// Converts a counted run of bytes, so terminators within the count come through as characters.
// Zero is answered first because MultiByteToWideChar fails on a length of 0.
std::u16string wide(const char* text, std::size_t bytes) {
    if (bytes == 0) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), out.data(), n);
    return out;
}

const char* class_string(DWORD value_kind) {
    return value_kind == 1 ? "REG_SZ" : value_kind == 4 ? "REG_DWORD" : "REG_NONE";
}

LONG open_key(HKEY root, const std::u16string& path, DWORD access, HKEY* key) {
    if (nt()) return RegOpenKeyExW(root, path.c_str(), 0, access, key);
    return RegOpenKeyEx(root, narrow(path.c_str()).c_str(), 0, access, key);
}

LONG create_key(HKEY root, const std::u16string& path, DWORD value_kind, HKEY* key) {
    std::string key_class = class_string(value_kind);
    if (nt()) {
        // The class parameter is a pointer to non-const text, hence a string of its own. Widening
        // character by character is enough because the class names are plain ASCII.
        std::u16string wide_class(key_class.begin(), key_class.end());
        return RegCreateKeyExW(root, path.c_str(), 0, wide_class.data(), REG_OPTION_NON_VOLATILE,
                               kWriteAccess, nullptr, key, nullptr);
    }
    return RegCreateKeyEx(root, narrow(path.c_str()).c_str(), 0, key_class.data(),
                          REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr, key, nullptr);
}

// The text of a string value as wide characters, with its terminators as
// stored; false when it cannot be read.
bool query_text(HKEY key, const WCHAR* name, std::u16string& out) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (nt()) {
        // The first call asks for the size alone, the second fetches the data and sets the size to
        // what was really read.
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != 0) return false;
        std::vector<BYTE> data(bytes);
        if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &bytes) != 0) return false;
        // An odd size is rounded down, so 7 bytes give 3 characters; the copy takes its length
        // from the string and stays within both buffers.
        out.assign(bytes / sizeof(WCHAR), u'\0');
        std::memcpy(out.data(), data.data(), out.size() * sizeof(WCHAR));
        return true;
    }
    // A null name becomes an empty one here, which the registry also takes as the key's unnamed
    // value.
    const std::string narrow_name = narrow(name);
    if (RegQueryValueEx(key, narrow_name.c_str(), nullptr, &type, nullptr, &bytes) != 0)
        return false;
    std::vector<BYTE> data(bytes);
    if (RegQueryValueEx(key, narrow_name.c_str(), nullptr, &type, data.data(), &bytes) != 0)
        return false;
    out = wide(reinterpret_cast<const char*>(data.data()), bytes);
    return true;
}

}  // namespace

RegistryKey::~RegistryKey() {
    Close();
}

std::u16string RegistryKey::IndexedName(const WCHAR* prefix, LONG index) {
    const std::string number = std::to_string(index);
    // A null prefix leaves the number alone as the name.
    std::u16string name = prefix ? prefix : u"";
    name.append(number.begin(), number.end());
    return name;
}

bool RegistryKey::Open(HKEY root, const WCHAR* path, bool create, DWORD value_kind) {
    // Closing first keeps a second Open from leaking the old handle, and leaves the object closed
    // if this one fails.
    Close();
    if (!path) {
        read_only_ = true;
        return false;
    }
    const std::u16string p = path;
    HKEY key = 0;
    read_only_ = false;
    LONG rc = open_key(root, p, kWriteAccess, &key);
    if (rc != 0 && create) rc = create_key(root, p, value_kind, &key);
    if (rc != 0) {
        // A key that exists but cannot be written is still read.
        read_only_ = true;
        rc = open_key(root, p, KEY_READ, &key);
    }
    if (rc != 0) return false;
    // Set only after success, so a non-zero handle goes with the root and path that DeleteKey
    // relies on.
    key_ = key;
    root_ = root;
    path_ = p;
    return true;
}

bool RegistryKey::OpenIndexed(HKEY root, const WCHAR* prefix, LONG number, bool create,
                              DWORD value_kind) {
    const std::u16string path = IndexedName(prefix, number);
    return Open(root, path.c_str(), create, value_kind);
}

// Leaves read_only_ as the last Open set it, so the flag can still be asked after the key is
// closed.
void RegistryKey::Close() {
    if (key_) RegCloseKey(key_);
    key_ = 0;
    root_ = 0;
    path_.clear();
}

DWORD RegistryKey::ReadDword(const WCHAR* name, DWORD default_value) const {
    if (!key_) return default_value;
    DWORD value = 0;
    // Goes in as the room and comes back as the stored size. A longer value makes the query fail
    // and a 2-byte one fails the size test below; both give the default.
    DWORD bytes = sizeof value;
    DWORD type = 0;
    const LONG rc =
        nt() ? RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes)
             : RegQueryValueEx(key_, name ? narrow(name).c_str() : nullptr, nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &bytes);
    return rc == 0 && bytes == sizeof value ? value : default_value;
}

DWORD RegistryKey::ReadDwordIndexed(const WCHAR* prefix, LONG index, DWORD default_value) const {
    return ReadDword(IndexedName(prefix, index).c_str(), default_value);
}

void RegistryKey::ReadString(const WCHAR* name, WCHAR* buffer, std::size_t capacity,
                             const WCHAR* default_value) const {
    if (!buffer || capacity == 0) return;
    std::u16string text;
    if (key_ && query_text(key_, name, text)) {
        // Measured to the first terminator, because the stored text may carry one, several or
        // none; c_str() supplies one in the last case.
        const std::size_t length = std::char_traits<WCHAR>::length(text.c_str());
        // Strictly less leaves room for the terminator: a capacity of 8 takes at most 7
        // characters.
        if (length < capacity) {
            std::memcpy(buffer, text.c_str(), length * sizeof(WCHAR));
            buffer[length] = 0;
            return;
        }
    }
    if (!StrCopy(buffer, capacity, default_value)) buffer[0] = 0;
}

void RegistryKey::ReadStringIndexed(const WCHAR* prefix, LONG index, WCHAR* buffer,
                                    std::size_t capacity, const WCHAR* default_value) const {
    ReadString(IndexedName(prefix, index).c_str(), buffer, capacity, default_value);
}

void RegistryKey::WriteDword(const WCHAR* name, DWORD value) {
    if (!key_) return;
    const auto* data = reinterpret_cast<const BYTE*>(&value);
    if (nt())
        RegSetValueExW(key_, name, 0, REG_DWORD, data, sizeof value);
    else
        RegSetValueEx(key_, name ? narrow(name).c_str() : nullptr, 0, REG_DWORD, data,
                      sizeof value);
}

void RegistryKey::WriteString(const WCHAR* name, const WCHAR* text) {
    if (!key_ || !text) return;
    if (nt()) {
        // The registry counts REG_SZ data in bytes with the terminator, hence the extra WCHAR here
        // and the extra byte in the narrow branch.
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(StrByteLen(text) + sizeof(WCHAR)));
        return;
    }
    const std::string value = narrow(text);
    RegSetValueEx(key_, name ? narrow(name).c_str() : nullptr, 0, REG_SZ,
                  reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
}

void RegistryKey::WriteStringIndexed(const WCHAR* prefix, LONG index, const WCHAR* text) {
    WriteString(IndexedName(prefix, index).c_str(), text);
}

void RegistryKey::DeleteValue(const WCHAR* name) {
    if (!key_) return;
    if (nt())
        RegDeleteValueW(key_, name);
    else
        RegDeleteValue(key_, name ? narrow(name).c_str() : nullptr);
}

void RegistryKey::DeleteValueIndexed(const WCHAR* prefix, LONG index) {
    DeleteValue(IndexedName(prefix, index).c_str());
}

void RegistryKey::DeleteKey() {
    if (!key_) return;
    // Root and path are copied first because Close clears both. On the NT family a key that still
    // has sub-keys is not deleted.
    const HKEY root = root_;
    const std::u16string path = path_;
    Close();
    if (nt())
        RegDeleteKeyW(root, path.c_str());
    else
        RegDeleteKey(root, narrow(path.c_str()).c_str());
}

void RegistryKey::Flush() {
    if (key_) RegFlushKey(key_);
}

}  // namespace mv::tsp
