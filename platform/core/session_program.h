// Programs of a session that run on their own, such as the kernel host and
// the telephony service: started detached from the process that first needs
// them and reached through their Unix socket under the session root.
#pragma once

#include <string>

namespace mv::platform {

// The program `name` in the running program's folder, or the path the
// environment variable `override_variable` holds when it is set.
std::string program_beside_self(const char* name, const char* override_variable);

// Starts `program --root <session root>` detached from this process (its
// own session, standard input and output on /dev/null, standard error
// appended to `log_path`), directly, never through a shell. False when it
// cannot be started.
bool start_detached(const std::string& program, const std::string& log_path);

// A SOCK_SEQPACKET Unix socket connected to `path`, close-on-exec; -1 with
// errno set on failure.
int connect_seqpacket(const std::string& path);

}  // namespace mv::platform
