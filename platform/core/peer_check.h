// The same-user boundary: every endpoint of the session (window messages,
// devices, telephony) serves only peers that run as the session's user or as
// root.
#pragma once

#include <sys/types.h>

namespace mv::platform {

// True when a peer with this user id may use the session's endpoints.
bool peer_uid_allowed(uid_t peer_uid);

// True when the peer at the other end of a connected Unix socket runs as the
// same user (or root). A socket whose peer cannot be told is refused.
bool socket_peer_allowed(int fd);

// True when the process `pid` runs as the same user (or root). A process that
// is gone or cannot be looked at is refused.
bool process_peer_allowed(pid_t pid);

}  // namespace mv::platform
