/*
 * Accepts another process only when it runs as this process's real user or as root; a failed query
 * counts as refusal.
 */
#include "platform/core/peer_check.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

bool process_peer_allowed(pid_t pid) {
    if (pid <= 0) return false;
    struct stat st {};
    std::string path = "/proc/" + std::to_string(pid);
    // The owner of the /proc entry stands for the process's user; stat fails once the process is
    // gone.
    if (stat(path.c_str(), &st) != 0) return false;
    return peer_uid_allowed(st.st_uid);
}

}  // namespace mv::platform
