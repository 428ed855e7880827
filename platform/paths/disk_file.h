// Files on the drive opened with CreateFile (device names go to device I/O,
// devio.h, which hands every other name here), read and written with
// ReadFile and WriteFile and closed with CloseHandle; and GetTempFileName.
//
// CreateFile on a file:
//  - access GENERIC_READ / FILE_READ_DATA, GENERIC_WRITE / FILE_WRITE_DATA /
//    FILE_APPEND_DATA, GENERIC_ALL, DELETE; the share mode and
//    FILE_FLAG_DELETE_ON_CLOSE hold across the session's processes
//    (open_files.h); a conflict fails with ERROR_SHARING_VIOLATION.
//  - dispositions: CREATE_NEW (ERROR_FILE_EXISTS when there), CREATE_ALWAYS
//    and OPEN_ALWAYS (last error ERROR_ALREADY_EXISTS when the file was
//    there, else 0), OPEN_EXISTING and TRUNCATE_EXISTING (ERROR_FILE_NOT_FOUND
//    when missing; truncating needs write access).
//  - a folder, a read-only file opened for writing or delete-on-close, and a
//    running program or loaded library opened for writing are refused with
//    ERROR_ACCESS_DENIED; so are writes below the machine's folders for a
//    user without administrator rights (win_paths.h).
//  - a link of the install layout is read through, never written through:
//    opening one for writing is refused (ERROR_ACCESS_DENIED), and
//    CREATE_ALWAYS replaces the link by a new file.
//  - security attributes with bInheritHandle make the handle inheritable: a
//    child started with inheritance has an open of its own of the same file
//    under the same handle value, with the same share mode and flags.
//  - FILE_FLAG_OVERLAPPED is accepted; transfers on files complete before
//    the call returns.
#pragma once

#include <memory>
#include <string>

#include "platform/core/file_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/win_types.h"

namespace mv::platform {

HANDLE create_disk_file(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES sa,
                        DWORD creation_disposition, DWORD flags_and_attributes);

// A transfer on a file handle at the file's position (or at `offset` when it
// is not negative, which leaves the position alone): 1 with the count in
// `done`, 0 with the last error set (ERROR_ACCESS_DENIED when the handle
// lacks the access), or -1 when the handle is not a file handle.
int disk_file_transfer(HANDLE handle, bool write, void* buffer, DWORD size, long long offset,
                       DWORD* done);

// The length of the file a handle has open; false when the handle is not a
// file handle (or the length cannot be read).
bool disk_file_size(HANDLE handle, long long* size);

}  // namespace mv::platform

// A file name "<path>\<up to 3 characters of prefix><hex number>.TMP". With
// `unique` 0 a number is chosen and the file is created empty (a new one,
// never an existing file); otherwise the name is made from `unique` and
// nothing is created. The number used, or 0 with the last error set
// (ERROR_DIRECTORY when the folder is missing, ERROR_BUFFER_OVERFLOW when
// the name would not fit MAX_PATH). `buffer` holds MAX_PATH characters.
UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer);
