/*
 * Carries console commands between processes, with one packet for the command and one for its
 * reply on a connection. The server binds the session's socket on the caller's thread, so a
 * failure is known at once. Its own thread then takes one client at a time: check the peer,
 * receive, run, reply, close. The client checks the other end likewise, and both sides use the
 * same two size limits.
 */
#include "tools/mvtapi/console_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/peer_check.h"
#include "platform/core/session_program.h"
#include "platform/core/session_root.h"

namespace mv::tools::tapi {
namespace {

constexpr std::size_t kMaxCommand = 4096;
constexpr std::size_t kMaxReply = 60 * 1024;

// A packet goes out whole or not at all, so there is never a rest to send; only an interrupted
// call is repeated.
bool send_all(int fd, const std::string& text) {
    for (;;) {
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(text.size());
    }
}

// `limit` must hold the whole packet, since the socket drops what does not fit.
bool receive(int fd, std::size_t limit, std::string* text) {
    std::vector<char> buffer(limit);
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        text->assign(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
}

}  // namespace

std::string console_socket_path() {
    return platform::session_path("tapi/console.sock");
}

ConsoleSocketServer::~ConsoleSocketServer() {
    ending_ = true;
    if (thread_.joinable()) thread_.join();
}

bool ConsoleSocketServer::serve(const std::function<std::string(const std::string&)>& run,
                                const std::function<bool()>& stop) {
    if (thread_.joinable()) return false;
    const std::string path = console_socket_path();
    // A socket file left by an earlier console would make bind fail.
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Mask 0177 makes bind create the file with mode 0600. The mask belongs to the whole process,
    // so it is put back at once.
    const mode_t old_mask = umask(0177);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old_mask);
    if (!bound || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    thread_ = std::thread([this, fd, run, stop] {
        while (!ending_ && !stop()) {
            pollfd p{fd, POLLIN, 0};
            // The 200 ms limit lets an idle thread look at `ending_` and `stop` again; without it
            // the destructor's join could wait for the next client.
            if (poll(&p, 1, 200) <= 0) continue;
            const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            std::string command;
            if (platform::socket_peer_allowed(peer) && receive(peer, kMaxCommand, &command)) {
                std::string reply = run(command);
                if (reply.size() > kMaxReply) reply.resize(kMaxReply);
                send_all(peer, reply);
            }
            close(peer);
        }
        close(fd);
    });
    return true;
}

bool send_console_command(const std::string& command, std::string* reply) {
    const int fd = platform::connect_seqpacket(console_socket_path());
    if (fd < 0) return false;
    const bool ok = platform::socket_peer_allowed(fd) && command.size() <= kMaxCommand &&
                    send_all(fd, command) && receive(fd, kMaxReply, reply);
    close(fd);
    return ok;
}

}  // namespace mv::tools::tapi
