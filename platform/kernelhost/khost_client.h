// The user side's way to the kernel host: its socket under the session root,
// starting it on demand, and packets over a connection.
//
// The kernel host is the program `mvkhost`, found through MERVANTO_KHOST when
// that is set, else beside the running program. The first process that needs
// it starts it; it runs detached until its session root goes (or it is told
// to stop), and a second start finds the first one running and ends.
//
// Sockets of this side are closed in a child process right after fork, so
// that a child never holds a parent's device open (nor reads its replies).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/kernelhost/khost_wire.h"

namespace mv::khost {

// The host's listening socket.
std::string host_socket_path();

// Connects to the session's kernel host. With `start`, a host that does not
// run yet is started and waited for (a few seconds at most). Answers the
// connected socket, or -1 with the last error set (ERROR_FILE_NOT_FOUND when
// no host runs and none may be started or found, ERROR_ACCESS_DENIED when
// the peer is not the session's user).
int connect_host(bool start);

// Closes a socket made by connect_host.
void close_host_socket(int fd);

bool send_packet(int fd, const std::vector<std::uint8_t>& packet);

// Receives one packet. False on end of connection, error or time-out
// (timeout_ms < 0: no limit).
bool recv_packet(int fd, std::vector<std::uint8_t>& packet, int timeout_ms);

// One steering or plug-and-play request on a connection of its own.
struct ControlResult {
    DWORD error = 0;  // Win32 error, 0 for success
    std::string text;
};
ControlResult host_control(const std::vector<std::string>& args, bool start = true);

// The present device nodes. Nullopt with the last error set when the host
// cannot be reached.
std::optional<std::vector<wire::NodeInfo>> host_enumerate(bool start = true);

}  // namespace mv::khost
