// Test support: values of HKLM written and read by path, for the tests of
// the USB library's tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace mv::kdxusb::testing {

// Opens the key, or creates it along with any missing parents. The caller owns the handle and
// closes it; a failure is recorded in the test and gives 0.
inline HKEY seed_key(const std::string& path) {
    HKEY key = 0;
    EXPECT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), 0) << path;
    return key;
}

// The size is in bytes, and a value already stored under the name is replaced, its type included.
inline void seed_value(const std::string& path, const std::string& name, DWORD type,
                       const void* data, std::size_t size) {
    HKEY key = seed_key(path);
    RegSetValueEx(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                  static_cast<DWORD>(size));
    RegCloseKey(key);
}

inline void set_dword(const std::string& path, const std::string& name, DWORD v) {
    seed_value(path, name, REG_DWORD, &v, sizeof v);
}

inline void set_text(const std::string& path, const std::string& name, const std::string& text) {
    // The terminator is stored with the text, as REG_SZ expects: "US" takes 3 bytes.
    seed_value(path, name, REG_SZ, text.c_str(), text.size() + 1);
}

inline void set_binary(const std::string& path, const std::string& name,
                       const std::vector<BYTE>& bytes) {
    seed_value(path, name, REG_BINARY, bytes.data(), bytes.size());
}

// The value as stored (any type), or nullopt when it is missing.
inline std::optional<std::vector<BYTE>> stored(const std::string& path, const std::string& name,
                                               DWORD want_type) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return std::nullopt;
    // The buffer is also the limit: a value over 4096 bytes makes the query fail and reads as
    // nullopt.
    std::vector<BYTE> data(4096);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    LONG r = RegQueryValueEx(key, name.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    // A value of another type answers nullopt just as a missing one does, so a test also checks
    // the type it was written with.
    if (r != 0 || type != want_type) return std::nullopt;
    // The query has set size to the bytes really stored, so the unused rest of the buffer is cut
    // off.
    data.resize(size);
    return data;
}

inline std::optional<DWORD> get_dword(const std::string& path, const std::string& name) {
    auto d = stored(path, name, REG_DWORD);
    // The size is checked before the copy, so a malformed REG_DWORD can't be read past its end.
    if (!d || d->size() != sizeof(DWORD)) return std::nullopt;
    DWORD v = 0;
    std::memcpy(&v, d->data(), sizeof v);
    return v;
}

inline std::optional<std::string> get_text(const std::string& path, const std::string& name) {
    auto d = stored(path, name, REG_SZ);
    if (!d) return std::nullopt;
    // Stops at the first terminator or at the stored size, so text saved without a terminator is
    // read correctly too.
    return std::string(reinterpret_cast<const char*>(d->data()),
                       strnlen(reinterpret_cast<const char*>(d->data()), d->size()));
}

// Opens and never creates, unlike seed_key(), so asking doesn't make the key appear. A key that
// can't be opened for reading counts as missing.
inline bool key_exists(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace mv::kdxusb::testing
