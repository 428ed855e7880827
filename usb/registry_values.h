// Reading and writing the library's registry tables. Every value read is
// checked for its type and size: a DWORD is a REG_DWORD of four bytes, a
// text a REG_SZ cut to its field (and at its first NUL); anything else reads
// as missing. Texts are written with their terminating NUL.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb::reg {

// The base of the library's tables under HKLM.
inline constexpr char kLibraryKey[] = "SOFTWARE\\Kadrix\\KdxUSBdll";

// printf-style value and key names ("Pattern%02dName").
std::string name(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens a key of HKLM for reading, or creates it for writing; 0 when that
// fails.
HKEY open(const std::string& path);
HKEY open(HKEY parent, const std::string& sub_key);
HKEY create(const std::string& path);
HKEY create(HKEY parent, const std::string& sub_key);
// Closes a key opened here; 0 is ignored.
void close(HKEY key);

std::optional<DWORD> read_dword(HKEY key, const std::string& value);
// A text of at most `max_chars` characters.
std::optional<std::string> read_text(HKEY key, const std::string& value, std::size_t max_chars);
bool write_dword(HKEY key, const std::string& value, DWORD data);
bool write_text(HKEY key, const std::string& value, const std::string& text);

// The names of a key's subkeys in enumeration order, at most `limit` of
// them (names longer than `max_chars` are skipped); nullopt when the key
// cannot be enumerated.
std::optional<std::vector<std::string>> subkeys(HKEY key, std::size_t max_chars,
                                                std::size_t limit = 65536);
// The number of a key's subkeys, or nullopt.
std::optional<DWORD> subkey_count(HKEY key);

// A key name that is one name (not empty, no backslash), so that text from
// outside cannot reach another key.
bool is_single_key_name(const std::string& name);

// Decimal digits only (at most 10), read as a number.
std::optional<DWORD> decimal(const std::string& text);

// A key opened here, closed when it goes.
class Key {
  public:
    Key() = default;
    explicit Key(HKEY key) : key_(key) {}
    ~Key() { close(key_); }
    Key(Key&& other) noexcept : key_(other.key_) { other.key_ = 0; }
    Key& operator=(Key&& other) noexcept {
        if (this != &other) {
            close(key_);
            key_ = other.key_;
            other.key_ = 0;
        }
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != 0; }

  private:
    HKEY key_ = 0;
};

}  // namespace mv::kdxusb::reg
