// One open registry key of the provider's configuration. Every operation on
// a key that could not be opened does nothing: reads give their defaults,
// writes and deletes are dropped. Write results are not reported; the
// read-only flag is the one sign of a key that exists but cannot be written.
//
// Names are wide; on the NT family the wide registry functions are used,
// on Windows 95 and 98 the narrow ones with names and texts converted. A
// value name with an index is the prefix followed by the index in decimal
// ("LocPbx" and 3 give "LocPbx3").
//
// The object closes its key when it ends; it lives on the stack of the
// function that reads or writes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens with read, create-sub-key and set-value access; when that fails
    // and `create` is asked, creates the key (non-volatile, class string
    // "REG_SZ" for value kind 1, "REG_DWORD" for 4, "REG_NONE" otherwise);
    // when the key still cannot be written it is opened for reading and
    // read-only is set. When nothing opens it, it stays closed (read-only).
    bool Open(HKEY root, const WCHAR* path, bool create, DWORD value_kind = 1);
    bool OpenIndexed(HKEY root, const WCHAR* prefix, LONG number, bool create,
                     DWORD value_kind = 1);
    void Close();

    bool IsOpen() const { return key_ != 0; }
    bool IsReadOnly() const { return read_only_; }
    // The open key (0 when closed), for enumerating its sub-keys.
    HKEY Handle() const { return key_; }

    // A 4-byte value; the default when it is missing, of another size or the
    // key is closed. The stored type is not tested.
    DWORD ReadDword(const WCHAR* name, DWORD default_value) const;
    DWORD ReadDwordIndexed(const WCHAR* prefix, LONG index, DWORD default_value) const;
    // A text into `buffer` of `capacity` characters, always terminated; the
    // default (cut to the buffer) when the value is missing, does not fit
    // with its terminator, or the key is closed.
    void ReadString(const WCHAR* name, WCHAR* buffer, std::size_t capacity,
                    const WCHAR* default_value) const;
    void ReadStringIndexed(const WCHAR* prefix, LONG index, WCHAR* buffer, std::size_t capacity,
                           const WCHAR* default_value) const;

    void WriteDword(const WCHAR* name, DWORD value);
    // REG_SZ with its terminator.
    void WriteString(const WCHAR* name, const WCHAR* text);
    void WriteStringIndexed(const WCHAR* prefix, LONG index, const WCHAR* text);
    void DeleteValue(const WCHAR* name);
    void DeleteValueIndexed(const WCHAR* prefix, LONG index);
    // Closes the key and deletes its own path under the root it was opened
    // from.
    void DeleteKey();
    void Flush();

    // The name of an indexed value or key ("%s%d").
    static std::u16string IndexedName(const WCHAR* prefix, LONG index);

  private:
    HKEY key_ = 0;
    HKEY root_ = 0;
    std::u16string path_;
    bool read_only_ = false;
};

}  // namespace mv::tsp
