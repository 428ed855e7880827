// Helpers shared by the files of the paths facility.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::platform {

inline const std::vector<std::string> kNoComponents;

// Splits a Windows path into the components below "C:\" (".", ".." and
// trailing dots and blanks resolved). A relative path is taken against `base`,
// or the current directory when `base` is null. False with the last error set
// for a refused path.
bool parse_path(std::string_view path, const std::vector<std::string>* base,
                std::vector<std::string>* components);

// The host path of the components, matched ignoring case below the drive's
// folder. False (ERROR_ACCESS_DENIED) when a link would be used as a folder.
bool resolve_components(const std::vector<std::string>& components, std::string* host);

// Both forms of a path at once; `full` may be null.
bool host_path_of(std::string_view windows_path, std::string* host, std::string* full);

// Makes the drive's folder and its standard folders for the session.
void ensure_drive();

std::string current_directory();

// Copies text out with the results of the Windows directory functions: the
// length without the terminator when it fits, else the size needed with it.
inline DWORD copy_out(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace mv::platform
