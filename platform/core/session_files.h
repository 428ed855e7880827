// Files of the session root: how the platform opens, sizes and maps them.
//
// Inside the root nothing is reached through a symbolic link: every file is
// opened with O_NOFOLLOW, and the folders below the root are checked to be
// real folders of the session's user when they are made.
//
// A file that is mapped into memory has its space reserved on the disk
// first (posix_fallocate). A file grown sparse and then mapped would fault
// with SIGBUS on the first touch of a page that the file system has no room
// for; a reserved one either gets its blocks now or the call fails with
// ENOSPC, which the caller reports as its error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace mv::platform {

// open(2) of a file inside the session root, with O_NOFOLLOW and O_CLOEXEC
// added. A symbolic link in its place fails with ELOOP.
int open_session_file(const std::string& path, int flags, mode_t mode = 0600);

// Gives the first `bytes` of an open file real blocks, growing the file to
// that size when it is smaller (never shrinking it). Answers 0, or the errno
// value of the failure (ENOSPC when the file system is full).
int reserve_file_space(int fd, std::uint64_t bytes);

// A page every process of the session maps (the wait lock, the wake word,
// the clock): opened or made under the root, reserved and mapped
// read-write. `prepare` (if any) runs on the mapped page under an exclusive
// file lock, so that one process at a time may set up a page it finds
// blank. Without room for the page the process cannot take part in the
// session, and it ends with a message naming the file (refuse_session).
void* map_session_page(const std::string& relative, std::size_t bytes,
                       void (*prepare)(void* page) = nullptr);

}  // namespace mv::platform
