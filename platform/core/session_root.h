// The session root: the one folder under which every named thing of a session
// lives (windows, named objects, registry hives, device objects, sockets, the
// simulated drive C:). It is MERVANTO_ROOT when set, else a per-user runtime
// folder. The folder and everything in it are private to the user who owns it.
#pragma once

#include <string>
#include <string_view>

namespace mv::platform {

// The session root, created (mode 0700) on first use. It must be a real
// folder (a symbolic link is never followed to one), owned by this process's
// user (root included) and writable by nobody else; a folder of the user
// that others may read is made private. Any other root is refused: the
// process ends with a message that names it, as nothing of the session
// could be trusted. Without MERVANTO_ROOT the root is "mervanto" in the
// user's runtime folder, else "/run/mervanto" for root and
// "/tmp/mervanto-<uid>" for other users.
const std::string& session_root();

// The exit code of a process that refuses its session.
inline constexpr int kSessionRefusedExit = 70;

// Ends the process with "mervanto: <message>" on standard error and
// kSessionRefusedExit, without running exit handlers (other threads may
// still run).
[[noreturn]] void refuse_session(const std::string& message);

// The folder session_root() gives, or would give, without creating it: for
// those who only look for what exists already.
std::string session_root_name();

// Whether the process has a session root now: false before its first use
// and after a test let its root go. What runs as a thread or the process ends
// (thread-local clean-up, exit handlers) asks it, so as not to make a session
// just to tidy up in it.
bool session_root_in_use();

// A path below the session root ("kobj/event.x"); the folders on the way are
// made, each a real folder of the session's user (a folder that is not is
// left alone, and opening the path then fails).
std::string session_path(std::string_view relative);

// Creates a folder and its parents with mode 0700. Returns false on failure.
bool make_private_dirs(const std::string& path);

// Writes a file atomically (temporary file in the same folder, then rename),
// mode 0600. Returns false on failure (errno tells why).
bool write_file_atomic(const std::string& path, std::string_view contents);

// Reads a whole file (never through a symbolic link). Returns false when it
// cannot be read.
bool read_file(const std::string& path, std::string& contents);

// Held across fork() (by the session wake word's fork handlers, which take
// their own lock first), so that a child never starts with the root's lock
// taken by a thread it does not have.
void session_root_lock_for_fork();
void session_root_unlock_after_fork();

// Forgets the cached root, so that a changed MERVANTO_ROOT takes effect
// (tests that give each case its own root).
void reset_session_root_for_tests();

}  // namespace mv::platform
