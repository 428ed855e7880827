/*
 * Connects this process to the kernel host and runs one-shot requests over such connections.
 * host_control and host_enumerate open a connection, send one packet, wait a limited time for one
 * reply, check it field by field and close the connection again. connect_host tries the socket
 * first and starts the host only when asked to and nothing answers. Sockets it hands out are noted
 * in a process-wide table that a fork handler empties in the child, so they go back through
 * close_host_socket rather than plain close.
 */
#include "platform/kernelhost/khost_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/peer_check.h"
#include "platform/core/session_program.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"

namespace mv::khost {
namespace {

// Sockets of this process, kept where a fork handler can close them without
// taking a lock (fd + 1; 0 is a free slot).
constexpr int kMaxSockets = 4096;
std::atomic<int> g_sockets[kMaxSockets];

void remember_socket(int fd) {
    for (auto& slot : g_sockets) {
        int free_slot = 0;
        // The exchange succeeds only on a slot that still holds 0, so two threads cannot claim the
        // same one. Descriptor 7 is stored as 8, which keeps descriptor 0 apart from a free slot.
        // A failed exchange overwrites free_slot, hence the fresh 0 per slot.
        if (slot.compare_exchange_strong(free_slot, fd + 1)) return;
    }
}

void forget_socket(int fd) {
    for (auto& slot : g_sockets) {
        int mine = fd + 1;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// Runs in the forked child, where a lock held by another thread of the parent would never be
// released; atomics and close need none. The child works on its own copies of table and
// descriptors, so the parent's connections stay open.
void close_sockets_in_child() {
    for (auto& slot : g_sockets) {
        int v = slot.exchange(0);
        if (v > 0) close(v - 1);
    }
}

// Handlers given to pthread_atfork add up and cannot be taken back, so registration happens once
// per process. connect_host calls this before it opens a socket.
void install_fork_handler() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, close_sockets_in_child); });
}

std::string host_program() {
    return platform::program_beside_self("mvkhost", "MERVANTO_KHOST");
}

// Starts the host detached from this process (its own session, its output to
// a log under the session root). A second host started at the same time
// finds the first one's lock and ends.
bool start_host() {
    return platform::start_detached(host_program(), platform::session_path("khost/khost.log"));
}

int try_connect(const std::string& path) {
    return platform::connect_seqpacket(path);
}

}  // namespace

std::string host_socket_path() {
    return platform::session_path("khost/khost.sock");
}

int connect_host(bool start) {
    install_fork_handler();
    const std::string path = host_socket_path();
    int fd = try_connect(path);
    if (fd < 0 && start) {
        if (!start_host()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return -1;
        }
        // The host binds its socket within moments of starting; this wait
        // only guards against one that never comes up.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The connect is tried before the clock is read, so a last attempt follows the final
        // sleep. When time runs out fd is still negative and the test below reports it.
        while ((fd = try_connect(path)) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    // The peer is checked before the socket enters the table, so a refused one needs only a plain
    // close.
    if (!platform::socket_peer_allowed(fd)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    remember_socket(fd);
    return fd;
}

void close_host_socket(int fd) {
    if (fd < 0) return;
    // The slot is cleared before the close. In the other order another thread could be given the
    // same number in between, and a fork would then close that unrelated descriptor in the child.
    forget_socket(fd);
    close(fd);
}

// On a SOCK_SEQPACKET socket a packet goes out as one message, so a short count is a failure and
// not a remainder to send. MSG_NOSIGNAL turns a vanished host into an error return instead of a
// SIGPIPE.
bool send_packet(int fd, const std::vector<std::uint8_t>& packet) {
    for (;;) {
        ssize_t n = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(packet.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool recv_packet(int fd, std::vector<std::uint8_t>& packet, int timeout_ms) {
    // Makes room for the largest packet, 65536 + 256 = 65792 bytes; only success cuts the vector
    // to the received length.
    packet.resize(wire::kMaxPacket);
    for (;;) {
        if (timeout_ms >= 0) {
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, timeout_ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
        // MSG_TRUNC makes recv return the packet's real length even when it did not fit, so the
        // size test below can refuse a cut-off packet.
        ssize_t n = recv(fd, packet.data(), packet.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<size_t>(n) > packet.size()) return false;
        packet.resize(static_cast<size_t>(n));
        return true;
    }
}

ControlResult host_control(const std::vector<std::string>& args, bool start) {
    ControlResult result;
    int fd = connect_host(start);
    if (fd < 0) {
        result.error = GetLastError();
        result.text = "the kernel host does not run";
        return result;
    }
    std::string joined = wire::join_arguments(args);
    wire::ControlRecord rec{static_cast<std::uint32_t>(args.size()),
                            static_cast<std::uint32_t>(joined.size())};
    wire::PacketWriter w(wire::Type::Control, 0);
    w.record(rec).bytes(joined.data(), joined.size());
    std::vector<std::uint8_t> reply;
    wire::Header h{};
    wire::ControlReplyRecord rr{};
    std::optional<std::string_view> text;
    // A removal query waits for every window that is asked; the limit only
    // guards against a host that never answers.
    if (!send_packet(fd, w.finish()) || !recv_packet(fd, reply, 120000)) {
        result.error = ERROR_BROKEN_PIPE;
    } else {
        wire::PacketReader r(reply.data(), reply.size());
        if (!r.header(h) || h.type != static_cast<std::uint16_t>(wire::Type::ControlReply) ||
            !r.record(rr) || !(text = r.view(rr.text_length))) {
            result.error = ERROR_INVALID_DATA;
        } else {
            result.error = rr.error;
            // The view points into reply, which ends with this function, so the text is copied.
            result.text.assign(*text);
        }
    }
    close_host_socket(fd);
    return result;
}

std::optional<std::vector<wire::NodeInfo>> host_enumerate(bool start) {
    int fd = connect_host(start);
    if (fd < 0) return std::nullopt;
    wire::PacketWriter w(wire::Type::Enumerate, 0);
    std::vector<std::uint8_t> reply;
    std::optional<std::vector<wire::NodeInfo>> nodes;
    if (send_packet(fd, w.finish()) && recv_packet(fd, reply, 30000)) {
        wire::PacketReader r(reply.data(), reply.size());
        wire::Header h{};
        wire::EnumerateReplyRecord er{};
        // The byte count must match what is left exactly, and node_count may not exceed it. This
        // bounds the allocation below: a reply with 100 bytes of entries cannot ask for millions
        // of nodes.
        if (r.header(h) && h.type == static_cast<std::uint16_t>(wire::Type::EnumerateReply) &&
            r.record(er) && er.bytes == r.left() && er.node_count <= er.bytes) {
            std::vector<wire::NodeInfo> list(er.node_count);
            bool ok = true;
            // After the first entry that fails, ok stays false and get_node is not called again; a
            // partly read list is never handed out.
            for (auto& n : list) ok = ok && wire::get_node(r, n);
            if (ok) nodes = std::move(list);
        }
    }
    // Reached only with a connection made, so a failed send, a time-out and a malformed reply all
    // give this error; a failed connect keeps the one connect_host set.
    if (!nodes) SetLastError(ERROR_INVALID_DATA);
    close_host_socket(fd);
    return nodes;
}

}  // namespace mv::khost
