// Registry access of the hidden application: every read opens the key, reads
// one value (the default when the key or value is missing or has another
// type) and closes the key; every write opens or creates the key, writes one
// value, flushes and closes it. Keys are opened through the shared registry
// routine (common/registry_helpers.h), which logs a key it has to create.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

DWORD reg_read_dword(HKEY root, const char* sub_key, const char* name, DWORD default_value);
std::string reg_read_string(HKEY root, const char* sub_key, const char* name,
                            const std::string& default_value);
// Whether the value exists (with any type).
bool reg_value_exists(HKEY root, const char* sub_key, const char* name);
bool reg_write_dword(HKEY root, const char* sub_key, const char* name, DWORD value);
bool reg_write_string(HKEY root, const char* sub_key, const char* name, const std::string& value);

}  // namespace mv::hidden
