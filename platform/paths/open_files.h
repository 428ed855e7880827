// The session's table of files in use: every open of a file on the drive
// (CreateFile), every running program's file and every loaded library, by
// every process of the session, so that share modes, delete-on-close and the
// refusal to delete a file in use hold across processes as on Windows.
//
// A file is known by its drive entry (device and inode of the entry itself:
// a link of the install layout is a file of its own, not its build file).
// Each use is one small file under session_path("files/open/") that names
// its file, its owner (pid and start time), its kind, access, share mode and
// flags, and the file's host path; every change happens under an exclusive
// lock of "files/open.lock". Uses of processes that have ended are dropped
// whenever the file is looked at, so a killed process holds nothing.
//
// Rules (those of Windows):
//  - A new open conflicts with a use of the same file when either one's
//    access is not allowed by the other's share mode (read, write, delete;
//    delete-on-close asks for delete access). An open without data access
//    (attributes only) is not checked and imposes nothing. A running program
//    or loaded library allows reading only.
//  - Deleting the file: a running program or loaded library refuses with
//    ERROR_ACCESS_DENIED, an open without FILE_SHARE_DELETE with
//    ERROR_SHARING_VIOLATION.
//  - An open with delete-on-close marks the file when it ends; a marked file
//    is deleted when its last open anywhere ends (a use that is a running
//    program does not keep it).
//  - A process's opens end when their handles close, when the process exits
//    (exit handlers, ExitProcess), or, for a killed process, when the table
//    next looks at the file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/win_types.h"

namespace mv::platform::open_files {

inline constexpr DWORD kUseRead = 1;
inline constexpr DWORD kUseWrite = 2;
inline constexpr DWORD kUseDelete = 4;

struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

// The identity of the entry at a host path (not following a final link).
bool file_id_of(const std::string& host, FileId* id);

// Registers an open of the file at `host` by this process, with `access`
// (kUse bits), `share` (FILE_SHARE_ bits) and delete-on-close. 0 and the
// use's name in `use`, or ERROR_SHARING_VIOLATION (nothing registered), or
// another error when the table cannot be written.
DWORD add_open(const std::string& host, const FileId& id, DWORD access, DWORD share,
               bool delete_on_close, std::string* use);

// Registers the file at `host` as a running program (of process `pid` that
// started at `start_time`) or a loaded library of this process. The use's
// name, or empty when it could not be registered.
std::string add_image(const std::string& host, DWORD pid, std::uint64_t start_time);

// Ends a use (deleting a marked file whose last open it was).
void end_use(const std::string& use);

// Makes a new use with the same file and properties as `use`, owned by this
// process until it is given away: what a child process will hold of an
// inherited handle. Empty on failure.
std::string copy_use(const std::string& use);

// Gives a use to another process (the child that inherited it), or to this
// one (the child taking what it inherited), which then ends it at its exit.
void give_use(const std::string& use, DWORD pid, std::uint64_t start_time);

// Whether the file may be deleted now: 0, ERROR_ACCESS_DENIED (a running
// program or loaded library) or ERROR_SHARING_VIOLATION (an open without
// delete sharing).
DWORD delete_refusal(const std::string& host);

// Whether the file may be renamed: as deleting, but a running program or
// loaded library may be renamed, as on Windows.
DWORD rename_refusal(const std::string& host);

// Whether the file may be opened for writing (replaced, truncated): 0,
// ERROR_ACCESS_DENIED (a running program or loaded library) or
// ERROR_SHARING_VIOLATION (an open without write sharing).
DWORD write_refusal(const std::string& host);

// Ends every use of this process (as it exits).
void end_process_uses();

}  // namespace mv::platform::open_files
