// Registry access under the system's two keys: the machine key
// HKLM "SOFTWARE\Porvent\Lumora\" and the user key HKCU "SOFTWARE\Kadrix\",
// each followed by a sub-key such as "PvHide32". Every read opens the key,
// reads one value and closes the key, falling back to the default; every
// write opens the key (creating it when it cannot be opened), sets one
// value, flushes and closes. Failures to create a key are logged.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"

namespace mv::win32 {

inline constexpr const char* kMachineKeyBase = "SOFTWARE\\Porvent\\Lumora\\";
inline constexpr const char* kUserKeyBase = "SOFTWARE\\Kadrix\\";

enum class RegKeyBase { Machine, User };

// The root and full path of a sub-key of one of the two keys.
HKEY reg_base_root(RegKeyBase base);
std::string reg_base_path(RegKeyBase base, const char* sub_key);

// Opens a key: read-only, or for writing (read, create-sub-key and
// set-value), in which case a key that cannot be opened is created
// (non-volatile, class "REG_SZ"). 0 when it could not be opened or made.
HKEY reg_open_key(HKEY root, const char* sub_key, bool writable);
// Closes a key opened here; 0 is ignored.
void reg_close_key(HKEY key);

// The DWORD value, or the default when the key or value is missing, has
// another type or cannot be read.
DWORD reg_read_dword(RegKeyBase base, const char* sub_key, const char* value, DWORD default_value);
// 1 on success, 0 on failure.
int reg_write_dword(RegKeyBase base, const char* sub_key, const char* value, DWORD data);

// Fills `buffer` (`size` bytes) with the default, then with the string value
// when it can be read and fits; the text is always terminated. Answers the
// byte count read (with the terminator), 0 when the default stayed.
DWORD reg_read_string(RegKeyBase base, const char* sub_key, const char* value,
                      const char* default_value, char* buffer, DWORD size);
// The same into a string.
std::string reg_read_text(RegKeyBase base, const char* sub_key, const char* value,
                          const std::string& default_value);
// Writes a string value and its terminator under the user key; 1 on success.
int reg_write_user_string(const char* sub_key, const char* value, const char* text);

}  // namespace mv::win32
