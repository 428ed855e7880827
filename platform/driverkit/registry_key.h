// Registry keys in the kernel's form: "\Registry\Machine\<path>" is the key
// <path> of HKEY_LOCAL_MACHINE, "\Registry\User\<path>" one of HKEY_USERS
// (here the session user's HKEY_CURRENT_USER). Keys are opened for reading.
#pragma once

#include <string>

#include "platform/core/win_errors.h"
#include "platform/core/win_types.h"
#include "platform/driverkit/kernel_status.h"

namespace mv::dk {

class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // STATUS_OBJECT_NAME_NOT_FOUND when the key does not exist or the path
    // is not of the kernel's form.
    NTSTATUS open(const std::string& kernel_path);
    // A subkey of this key.
    NTSTATUS open(const RegistryKey& parent, const std::string& subkey);
    bool is_open() const { return key_ != 0; }
    const std::string& path() const { return path_; }

    // STATUS_OBJECT_NAME_NOT_FOUND when the value is missing,
    // STATUS_OBJECT_TYPE_MISMATCH when it has another type.
    NTSTATUS query_dword(const std::string& name, DWORD* value) const;
    // A string value (REG_SZ or REG_EXPAND_SZ, unexpanded), cut at its
    // first terminator.
    NTSTATUS query_string(const std::string& name, std::string* value) const;

  private:
    void close();
    HKEY key_ = 0;
    std::string path_;
};

}  // namespace mv::dk
