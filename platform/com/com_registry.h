// The registry reads and writes of the component facility, all under HKCR.
#pragma once

#include <optional>
#include <string>

#include "platform/com/hresult.h"

namespace mv::com::detail {

// Creates the key (and those above it) and, with `value`, sets its value
// `name` (null: the default value) to the text. The registry error as a
// result.
HRESULT write_key(const std::string& path, const char* name, const std::string* value);
HRESULT write_dword(const std::string& path, const char* name, DWORD value);
// The text of a string value, nothing when the key or value is missing or
// not a string.
std::optional<std::string> read_text(const std::string& path, const char* name);
// Removes the key with everything below it; a missing key is no error.
HRESULT delete_key(const std::string& path);
// Removes one value; a missing key or value is no error.
HRESULT delete_value(const std::string& path, const char* name);
// Whether the key has neither subkeys nor values.
bool key_is_empty(const std::string& path);

}  // namespace mv::com::detail
