// Windows paths on the simulated drive C:, the system's folders, environment
// strings and the file functions the system uses.
//
// Drive C: is the folder "drive_c" under the session root. A Windows path
// ("C:\\Program Files\\Mervanto\\x.ini", "c:/windows/system32", "x.ini" or
// "..\\x.ini" against the current directory, "\\WINDOWS" on the current drive)
// is mapped onto a host path below that folder, component by component and
// ignoring case as Windows does: an existing entry whose name differs only in
// case is used, a new one is created with the case given.
//
// Confinement: a path never leaves the simulated drive.
//  - ".." stops at the root of the drive, as on Windows ("C:\\..\\x" is "C:\\x").
//  - A path that begins with "/" is rooted on the current drive, as on Windows:
//    "/etc/passwd" is "C:\\etc\\passwd" inside the drive, never the host file.
//  - Other drive letters, UNC names ("\\\\server\\share") and device names
//    ("\\\\.\\LmDevice0", "\\\\?\\...") are refused with ERROR_PATH_NOT_FOUND;
//    devices are opened by the device facility, not through here.
//  - A symbolic link inside the drive is followed only as the last component
//    of a path (the install layout's links to the build's files); a link used
//    as a folder is refused with ERROR_ACCESS_DENIED.
//  - Names with characters Windows forbids (<>:"|?* and control characters)
//    fail with ERROR_INVALID_NAME; paths of MAX_PATH characters or more with
//    ERROR_FILENAME_EXCED_RANGE. Trailing dots and blanks of a name are
//    dropped, as Windows does.
//
// The current directory is per process; a process started by CreateProcess
// inherits its starter's (or the one it was given). It begins at "C:\\".
//
// The drive's standard folders (WINDOWS, its SYSTEM32, SYSTEM and TEMP, and
// "Program Files") are made on first use. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/file_attributes.h"
#include "platform/core/win_types.h"

inline constexpr DWORD MAX_PATH = 260;


inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002u;

namespace mv::platform {

// The environment variable that tells a process started by CreateProcess its
// current directory (a Windows path).
inline constexpr const char* kCurrentDirectoryVariable = "MERVANTO_CWD";

// The host folder of drive C: (made with the standard folders).
std::string drive_c_host_path();

// The full Windows form of a path: "C:\\" and the components, ".." and "."
// resolved, separators made backslashes, the case kept as given. False with
// the last error set when the path is refused.
bool full_windows_path(std::string_view windows_path, std::string* full);

// The host path that a Windows path names, for opening it with host calls.
// Existing components are matched ignoring case; the rest are appended as
// given (the host path then names something that does not exist yet). False
// with the last error set when the path is refused.
bool to_host_path(std::string_view windows_path, std::string* host_path);

// The Windows path of a host path inside the drive ("C:\\..."), the host's
// case kept. False (ERROR_PATH_NOT_FOUND) for a host path outside it.
bool to_windows_path(std::string_view host_path, std::string* windows_path);

// The Windows and system folders as GetWindowsDirectory and
// GetSystemDirectory give them (the latter by the session's OS class).
std::string windows_directory();
std::string system_directory();

// Case-insensitive equality of ASCII text, as Windows compares names.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The machine's folders: for a user without administrator rights
// (session_user.h), everything below the Windows folder (except its TEMP
// folder, which every user may write, as on Windows) and below
// "C:\Program Files" may be read but not changed. Every function here that
// creates, changes, moves or deletes a file or folder there, CreateFile for
// writing, and the profile functions' writes refuse with ERROR_ACCESS_DENIED.
// False (last error set) when a change of the full Windows path is refused.
bool machine_path_writable(std::string_view full_windows_path);
// The same for a host path (true for one outside the drive).
bool host_path_writable(const std::string& host_path);

}  // namespace mv::platform

// The folders of the system, without a trailing backslash: "C:\\WINDOWS";
// "C:\\WINDOWS\\SYSTEM32" on the NT family, "C:\\WINDOWS\\SYSTEM" on 95/98.
// The length copied (without the terminator), or when `size` is too small the
// size needed (with it) and nothing copied.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);
UINT GetSystemDirectory(LPSTR buffer, UINT size);
// "C:\\WINDOWS\\TEMP\\", with the same results. Note the argument order.
DWORD GetTempPath(DWORD size, LPSTR buffer);

// The calling process's current directory, with the same results.
DWORD GetCurrentDirectory(DWORD size, LPSTR buffer);
// Fails with ERROR_PATH_NOT_FOUND (missing) or ERROR_DIRECTORY (not a folder).
BOOL SetCurrentDirectory(LPCSTR path);

// The process's environment as Windows programs see it: the host's variables
// (names compared ignoring case) with the Windows ones of the simulated drive
// in front: windir, SystemRoot (NT family only), SystemDrive, ProgramFiles,
// TEMP and TMP. Value length without the terminator, or the size needed with
// it when `size` is too small; 0 with ERROR_ENVVAR_NOT_FOUND when unset.
DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
// Replaces each "%name%" of a set variable by its value; unknown names and a
// lone "%" stay as written. Returns the characters needed including the
// terminator; the text is copied only when that fits in `size`.
DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR buffer, DWORD size);

// INVALID_FILE_ATTRIBUTES for a missing file or refused path (last error
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND).
DWORD GetFileAttributes(LPCSTR path);
// Only FILE_ATTRIBUTE_READONLY has an effect (the owner's write permission);
// the other attributes are accepted and not kept. The install layout's links
// keep their build file's permissions.
BOOL SetFileAttributes(LPCSTR path, DWORD attributes);
// A read-only file is refused with ERROR_ACCESS_DENIED; a folder too. A file
// in use (open_files.h) is refused: a running program or a loaded library
// with ERROR_ACCESS_DENIED, one opened without FILE_SHARE_DELETE with
// ERROR_SHARING_VIOLATION.
BOOL DeleteFile(LPCSTR path);
// Copies the contents and the permissions (so a copied program can be started);
// the target is replaced whole, never written through (a link in its place is
// replaced, not its build file). `fail_if_exists`: ERROR_FILE_EXISTS when the
// target is there. A read-only target is refused with ERROR_ACCESS_DENIED, a
// target in use as DeleteFile refuses it (an open allowing writes excepted).
BOOL CopyFile(LPCSTR existing, LPCSTR target, BOOL fail_if_exists);
// Renames a file or folder; ERROR_ALREADY_EXISTS when the target exists. A
// file opened without FILE_SHARE_DELETE cannot be renamed
// (ERROR_SHARING_VIOLATION); a running program or loaded library can.
BOOL MoveFile(LPCSTR existing, LPCSTR target);
// MOVEFILE_REPLACE_EXISTING replaces a file target; MOVEFILE_COPY_ALLOWED is
// accepted (the whole drive is one host folder). Other flags fail with
// ERROR_INVALID_PARAMETER.
BOOL MoveFileEx(LPCSTR existing, LPCSTR target, DWORD flags);
// The parent must exist (ERROR_PATH_NOT_FOUND); ERROR_ALREADY_EXISTS when the
// name is taken. The security attributes are ignored (folders are private).
BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
// The folder must be empty (ERROR_DIR_NOT_EMPTY); ERROR_DIRECTORY for a file.
BOOL RemoveDirectory(LPCSTR path);
