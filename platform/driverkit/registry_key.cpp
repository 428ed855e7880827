/*
 * Turns a kernel-form path into a root key and a subkey path, opens it for reading, and reads
 * typed values while mapping registry errors to NTSTATUS codes. An object holds at most one
 * handle, closed before another open and on destruction. The path is kept so that a subkey can be
 * opened by its full path, through the same prefix mapping.
 */
#include "platform/driverkit/registry_key.h"

#include <cctype>
#include <vector>

#include "platform/registry/registry.h"

namespace mv::dk {
namespace {

// Ignores case and strips the prefix only on a full match; otherwise path is unchanged and the
// caller can try the next prefix. "\REGISTRY\machine\Software\X" becomes "Software\X".
bool take_prefix(std::string& path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    path.erase(0, prefix.size());
    return true;
}

}  // namespace

RegistryKey::~RegistryKey() {
    close();
}

void RegistryKey::close() {
    if (key_) RegCloseKey(key_);
    key_ = 0;
}

NTSTATUS RegistryKey::open(const std::string& kernel_path) {
    // The old key goes first, so a failed open leaves the object closed.
    close();
    std::string rest = kernel_path;
    HKEY root = 0;
    if (take_prefix(rest, "\\Registry\\Machine\\"))
        root = HKEY_LOCAL_MACHINE;
    else if (take_prefix(rest, "\\Registry\\User\\"))
        root = HKEY_CURRENT_USER;
    else
        return STATUS_OBJECT_NAME_NOT_FOUND;
    HKEY key = 0;
    if (RegOpenKeyEx(root, rest.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    key_ = key;
    path_ = kernel_path;
    return STATUS_SUCCESS;
}

NTSTATUS RegistryKey::open(const RegistryKey& parent, const std::string& subkey) {
    if (!parent.is_open()) return STATUS_INVALID_HANDLE;
    // The full path is built before the other open closes this object, so parent may be this
    // object itself.
    return open(parent.path_ + "\\" + subkey);
}

NTSTATUS RegistryKey::query_dword(const std::string& name, DWORD* value) const {
    if (!key_) return STATUS_INVALID_HANDLE;
    DWORD type = 0, data = 0, size = sizeof data;
    LONG rc =
        RegQueryValueEx(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return STATUS_OBJECT_NAME_NOT_FOUND;
    // ERROR_MORE_DATA means the value is longer than the 4-byte buffer, so it cannot be a DWORD.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_DWORD || size != 4)))
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (rc != ERROR_SUCCESS) return STATUS_UNSUCCESSFUL;
    *value = data;
    return STATUS_SUCCESS;
}

NTSTATUS RegistryKey::query_string(const std::string& name, std::string* value) const {
    if (!key_) return STATUS_INVALID_HANDLE;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueEx(key_, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (rc != ERROR_SUCCESS) return STATUS_UNSUCCESSFUL;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
    // The first query gave only the size. The extra byte leaves room for a terminator, since a
    // registry string may be stored without one.
    std::vector<char> data(size + 1, '\0');
    rc = RegQueryValueEx(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size);
    if (rc != ERROR_SUCCESS) return STATUS_UNSUCCESSFUL;
    data[std::min<std::size_t>(size, data.size() - 1)] = '\0';
    *value = data.data();
    return STATUS_SUCCESS;
}

}  // namespace mv::dk
