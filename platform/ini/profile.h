// Profile functions on INI files. The file name is a host path, used as
// given; files are real files, rewritten atomically, and a rewrite keeps the
// comments and layout of what it does not change (ini_file.h has the rules).
// Sections and keys are found without regard to case; values are trimmed.
//
// Lists (section names, keys, a section's entries) come back as strings each
// ended by a terminator, with one more terminator after the last. A buffer too
// short for a list gets what fits, ended by two terminators, and the result is
// size - 2; too short for a value, it gets size - 1 characters and a
// terminator, and the result is size - 1. A missing file reads as an empty
// one (last error ERROR_FILE_NOT_FOUND).
//
// Text that would change the file's structure when read back (a line end in a
// section, key or value, '=' in a key, ']' in a section name) is refused with
// ERROR_INVALID_PARAMETER instead of being written. A file below the
// machine's folders of the simulated drive is not changed for a user without
// administrator rights (ERROR_ACCESS_DENIED, win_paths.h).
#pragma once

#include "platform/core/win_types.h"

// A value, or with a null key the section's keys, or with a null section the
// section names. A missing value gives the default (trailing blanks removed;
// null is empty). The result is the number of characters copied without the
// final terminator.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                              DWORD size, LPCSTR file);
// A value read as a decimal number (leading blanks and a sign allowed, read up
// to the first other character; no digit reads as 0), or the default when the
// key is missing.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file);
// Sets a value, making the section and the file when missing. A null key
// deletes the whole section, a null value deletes the key. All three null
// does nothing (every change is written at once) and succeeds.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// The section's entries ("key=value") as a list.
DWORD GetPrivateProfileSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file);
// Replaces every entry of the section by the list `entries` ("key=value" each
// terminated, then one more terminator); the section's comments stay. Null
// entries delete the section.
BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR entries, LPCSTR file);
// The names of the sections as a list.
DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR file);
