// Path tokens of the removal lists: "@P" the install path, "@S" the system
// folder, "@W" the Windows folder, each optionally followed by a backslash
// and a relative path ("@S\Drivers\LmNtDrv.sys"). A path without "@" is
// used unchanged.
#pragma once

#include <string>

namespace mv::uninst {

// The install path that "@P" stands for: "Install Path" of the hidden
// application's machine key; the default install path when the key exists
// without the value; the remembered install path when the key cannot be
// opened or the value is empty.
std::string install_path_for_token();

// The expanded path, or false for another "@" token or a result longer than
// 259 characters (nothing is touched then).
bool expand_path_tokens(const std::string& path, std::string* out);

}  // namespace mv::uninst
