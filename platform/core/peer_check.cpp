#include "platform/core/peer_check.h"

#include <sys/socket.h>
#include <unistd.h>

namespace mv::platform {

bool peer_uid_allowed(uid_t peer_uid) {
    return peer_uid == getuid() || peer_uid == 0;
}

bool socket_peer_allowed(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return peer_uid_allowed(cred.uid);
}

}  // namespace mv::platform
