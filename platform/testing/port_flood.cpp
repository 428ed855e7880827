/*
 * Loads a process's message port with connections whose frames promise far more than they send,
 * and measures the effect. open_stalled_frames() makes the connections, process_status() reads a
 * figure such as the thread count from /proc, and count_ended() tells how many connections the
 * other side has given up. The descriptors stay open until the caller closes them, since closing
 * them would end the stall.
 */
#include "platform/testing/port_flood.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/session_root.h"
#include "platform/window/message_wire.h"

namespace mv::testing {

long process_status(pid_t pid, const char* field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    // The colon must follow the name directly, so "Vm" does not match "VmRSS:". atol skips the
    // blanks before the number and stops at a unit such as " kB".
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

std::vector<int> open_stalled_frames(pid_t pid, HWND target, int count) {
    namespace wire = platform::wire;
    const std::string path =
        platform::session_root() + "/window/port/" + std::to_string(pid) + ".sock";
    wire::SendBody body{};
    body.hwnd = target;
    body.message = 0x004A;  // WM_COPYDATA
    body.marshal = 1;
    body.payload_len = wire::kMaxPayload;
    // The announced length covers the body and kMaxPayload, but the buffer below carries just 1024
    // payload bytes, so the receiver is left waiting for the rest.
    wire::FrameHeader h{wire::kFrameMagic, 1, 0, sizeof body + wire::kMaxPayload, 0};
    std::vector<std::uint8_t> start(sizeof h + sizeof body + 1024, 0x55);
    std::memcpy(start.data(), &h, sizeof h);
    std::memcpy(start.data() + sizeof h, &body, sizeof body);
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
        // Waits while the port's backlog is full.
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            if (fd >= 0) close(fd);
            // A failed socket or connect ends the loop, so the result can hold fewer than `count`
            // connections.
            break;
        }
        // Set after connect, which has to block while the backlog is full.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        // A refused connection may be closed before all of it is taken.
        [[maybe_unused]] ssize_t n = send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        out.push_back(fd);
    }
    return out;
}

int count_ended(const std::vector<int>& connections) {
    int n = 0;
    for (int fd : connections) {
        char c;
        ssize_t r = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        // Peeking leaves waiting data in place. A result of 0 is an orderly end; EAGAIN,
        // EWOULDBLOCK and EINTR say nothing about an end, so they are not counted.
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ++n;
    }
    return n;
}

}  // namespace mv::testing
