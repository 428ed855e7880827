// The registry key of PvDrv's back ends: opened with read access, or (when
// asked) with all access and created with the class string of the value type
// it is made for ("REG_SZ", "REG_DWORD" or "REG_NONE"); a DWORD value is read
// with a default. The key is closed with the object.
#pragma once

#include "platform/core/win_types.h"
#include "platform/registry/registry.h"

namespace mv::pvdrv {

class RegKey {
  public:
    // Opens `sub_key` of `root` for reading.
    RegKey(HKEY root, const char* sub_key);
    // Opens it with all access, creating it (class string after `value_type`)
    // when it does not exist.
    RegKey(HKEY root, const char* sub_key, DWORD value_type);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool is_open() const { return key_ != 0; }
    // The DWORD value `name`, or `default_value` when the key or the value is
    // missing, is not a DWORD or cannot be read.
    DWORD ReadDword(const char* name, DWORD default_value) const;

  private:
    HKEY key_ = 0;
};

// The class string a key made for values of `value_type` carries.
const char* reg_class_for(DWORD value_type);

}  // namespace mv::pvdrv
