// Listing a folder by a name pattern: FindFirstFile, FindNextFile, FindClose.
//
// The pattern is the last component of the path: '*' matches any run of
// characters, '?' any one character, case ignored, as Windows matches
// names; the folder part is a Windows path. The entries are read when the
// search starts ("." and ".." are not listed). No match gives
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND, a missing folder
// ERROR_PATH_NOT_FOUND; FindNextFile after the last entry gives FALSE with
// ERROR_NO_MORE_FILES.
#pragma once

#include <string_view>

#include "platform/core/win_types.h"
#include "platform/paths/win_paths.h"  // MAX_PATH

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    CHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATA = WIN32_FIND_DATA*;

inline constexpr DWORD ERROR_NO_MORE_FILES = 18;

HANDLE FindFirstFile(LPCSTR path, LPWIN32_FIND_DATA data);
BOOL FindNextFile(HANDLE search, LPWIN32_FIND_DATA data);
BOOL FindClose(HANDLE search);

namespace mv::platform {
// Whether `name` matches the pattern ('*', '?', case ignored).
bool name_matches_pattern(std::string_view name, std::string_view pattern);
}  // namespace mv::platform
