// Registry removal lines of the removal lists, and deleting a key with
// everything below it.
//
// A line is "kind,root\key path" and, for a value, ",value name": kind "K"
// removes the key with its subkeys and values, any other kind ("V") one
// value; the root is "HKLM", "HKCU" or "HKU" (any other makes the line do
// nothing); a value line's key path ends at the first comma after the root
// and the rest of the line, commas included, is the value name.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::uninst {

// Always succeeds: a key or value that cannot be opened or removed is left.
bool remove_registry_line(const std::string& line);

// On Windows 95 and 98 the key goes with its subtree at once; on the NT
// family its subkeys (deepest first) and values are deleted one by one,
// then the key. An entry that cannot be deleted is stepped past, so the walk
// always ends.
void delete_key_tree(HKEY root, const std::string& path);

}  // namespace mv::uninst
