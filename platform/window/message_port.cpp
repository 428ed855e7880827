#include "platform/window/message_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/peer_check.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/window/window_state.h"
#include "platform/window/window_table.h"

namespace mv::platform::win {
namespace {

// A send to a process that has stopped reading fails after this long instead
// of blocking its sender for ever.
constexpr int kSendTimeoutSeconds = 10;

// Connections an accepting port serves at once, in all and from one process
// (which keeps one connection to each process it talks to); more are
// refused: closed as soon as they are accepted.
constexpr int kMaxServed = 64;
constexpr int kMaxServedPerPeer = 8;

// A frame whose first byte has come must be whole within this long; a
// connection that stalls in the middle of one is dropped.
std::atomic<int> g_frame_deadline_ms{10000};

// Payload is taken in as it arrives, this much at a time, never allocated
// ahead for the length a frame announces.
constexpr std::size_t kReadChunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Every socket of the port is listed here, so that a forked child can close
// the copies it inherited: a child holding its parent's listening socket
// would keep connections to a dead parent from being refused.
std::mutex g_fd_mutex;
std::set<int>* g_fds = new std::set<int>;

void track_fd(int fd) {
    std::lock_guard lock(g_fd_mutex);
    g_fds->insert(fd);
}

void close_tracked(int fd) {
    {
        std::lock_guard lock(g_fd_mutex);
        g_fds->erase(fd);
    }
    close(fd);
}

void fd_before_fork() {
    g_fd_mutex.lock();
}
void fd_after_fork_parent() {
    g_fd_mutex.unlock();
}
void fd_after_fork_child() {
    for (int fd : *g_fds) close(fd);
    g_fds->clear();
    g_fd_mutex.unlock();
}
[[maybe_unused]] const int g_fork_hooks =
    pthread_atfork(fd_before_fork, fd_after_fork_parent, fd_after_fork_child);

std::string port_dir() {
    std::string p = session_path("window/port/.dir");
    return p.substr(0, p.rfind('/'));
}

// Fills a socket address for `dir`/`name`. A path too long for sun_path is
// reached through an open descriptor of its folder (/proc/self/fd/N/name).
class SocketAddress {
  public:
    SocketAddress(const std::string& dir, const std::string& name) {
        std::memset(&addr_, 0, sizeof addr_);
        addr_.sun_family = AF_UNIX;
        std::string path = dir + "/" + name;
        if (path.size() >= sizeof addr_.sun_path) {
            dir_fd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dir_fd_ < 0) return;
            path = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + name;
            if (path.size() >= sizeof addr_.sun_path) return;
        }
        std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
        ok_ = true;
    }
    ~SocketAddress() {
        if (dir_fd_ >= 0) close(dir_fd_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    bool ok() const { return ok_; }
    const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t len() const { return sizeof addr_; }

  private:
    sockaddr_un addr_;
    int dir_fd_ = -1;
    bool ok_ = false;
};

std::string socket_name(DWORD pid) {
    return std::to_string(pid) + ".sock";
}

// Starts a detached thread and returns once it runs: a thread still being
// set up when another thread forks could leave the child with runtime locks
// that nobody will release.
template <class Fn>
void spawn(Fn fn) {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    std::thread([fn = std::move(fn), running = std::move(running)]() mutable {
        running.set_value();
        fn();
    }).detach();
    started.wait();
}

// Reads `n` bytes that must all come before `deadline`. False at the end of
// the connection, on an error or when time runs out. What has come already
// is taken at once; only a frame still arriving is waited for.
bool read_by(int fd, void* buf, std::size_t n, Clock::time_point deadline) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
    }
    return true;
}

// Waits as long as it takes for the next frame to begin (a connection may
// rest between frames), then gives its header; `deadline` is when the rest
// of the frame must have come.
bool read_header(int fd, wire::FrameHeader& h, Clock::time_point& deadline) {
    auto* p = reinterpret_cast<std::uint8_t*>(&h);
    ssize_t r;
    do {
        r = read(fd, p, sizeof h);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    deadline = Clock::now() + std::chrono::milliseconds(g_frame_deadline_ms.load());
    return read_by(fd, p + r, sizeof h - static_cast<std::size_t>(r), deadline);
}

// Reads `n` bytes of payload in chunks, growing `out` as they come.
bool read_payload(int fd, std::vector<std::uint8_t>& out, std::size_t n,
                  Clock::time_point deadline) {
    out.clear();
    while (out.size() < n) {
        std::size_t at = out.size();
        std::size_t chunk = std::min(kReadChunk, n - at);
        out.resize(at + chunk);
        if (!read_by(fd, out.data() + at, chunk, deadline)) return false;
    }
    return true;
}

// The most payload a Send frame of this message carries: what its kind of
// argument copies in (the messages that only get an answer carry none).
std::size_t send_payload_limit(UINT message) {
    switch (marshal_of(message)) {
        case Marshal::CopyData:
        case Marshal::StringIn:
        case Marshal::Automation:
            return wire::kMaxPayload;
        default:
            return 0;
    }
}

// Writes the parts in order, as one frame.
bool write_parts(int fd, iovec* parts, int count) {
    while (count > 0) {
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t r = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        auto done = static_cast<std::size_t>(r);
        while (count > 0 && done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<std::uint8_t*>(parts->iov_base) + done;
            parts->iov_len -= done;
        }
    }
    return true;
}

pid_t peer_pid(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
    return cred.pid;
}

void set_send_timeout(int fd) {
    timeval tv{kSendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Messages whose lParam points at a structure that is not copied between
// processes: from another process they would hand the receiver a pointer
// into the sender's memory, so they are refused.
bool carries_foreign_pointer(UINT message) {
    // The list view's and the tree view's messages (0x1000 to 0x11FF).
    if (message >= 0x1000 && message < 0x1200) return true;
    switch (message) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_NOTIFY:
        case 0x0024:  // WM_GETMINMAXINFO
        case 0x002B:  // WM_DRAWITEM
        case 0x002C:  // WM_MEASUREITEM
        case 0x002D:  // WM_DELETEITEM
        case 0x0039:  // WM_COMPAREITEM
        case 0x0046:  // WM_WINDOWPOSCHANGING
        case 0x0047:  // WM_WINDOWPOSCHANGED
        case 0x007C:  // WM_STYLECHANGING
        case 0x007D:  // WM_STYLECHANGED
        case 0x0083:  // WM_NCCALCSIZE
            return true;
        default:
            return false;
    }
}

}  // namespace

struct MessagePort::Conn {
    Conn(int fd, DWORD peer) : fd(fd), peer(peer) {}
    ~Conn() { close_tracked(fd); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    const int fd;
    const DWORD peer;
    std::mutex write_mutex;
    bool dead = false;  // guarded by the port's mutex_
    // An opened connection: a thread waiting for its answer reads it now
    // (guarded by the port's mutex_).
    bool reading = false;
};

bool MessagePort::start() {
    std::lock_guard lock(mutex_);
    if (started_) return true;
    std::string dir = port_dir();
    std::string name = socket_name(static_cast<DWORD>(owner_->pid));
    SocketAddress sa(dir, name);
    if (!sa.ok()) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A file left by a dead process with the same pid is replaced.
    unlink((dir + "/" + name).c_str());
    if (bind(fd, sa.addr(), sa.len()) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    track_fd(fd);
    listen_fd_ = fd;
    path_ = dir + "/" + name;
    started_ = true;
    spawn([this, fd] { accept_loop(fd); });
    return true;
}

void MessagePort::unlink_socket() {
    std::lock_guard lock(mutex_);
    if (started_) unlink(path_.c_str());
}

std::shared_ptr<MessagePort::Conn> MessagePort::connection_to(DWORD pid) {
    std::lock_guard lock(mutex_);
    auto it = out_.find(pid);
    if (it != out_.end()) {
        if (!it->second->dead) return it->second;
        out_.erase(it);
    }
    SocketAddress sa(port_dir(), socket_name(pid));
    if (!sa.ok()) return nullptr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    int rc;
    do {
        rc = connect(fd, sa.addr(), sa.len());
    } while (rc != 0 && errno == EINTR);
    // The listener must be the process the window table names, and of the
    // session's user.
    if (rc != 0 || !socket_peer_allowed(fd) || peer_pid(fd) != static_cast<pid_t>(pid)) {
        close(fd);
        return nullptr;
    }
    set_send_timeout(fd);
    track_fd(fd);
    auto conn = std::make_shared<Conn>(fd, pid);
    out_[pid] = conn;
    return conn;
}

bool MessagePort::write_frame(Conn& conn, wire::FrameKind kind, const void* body,
                              std::size_t body_len, const std::vector<std::uint8_t>* payload) {
    std::size_t extra = payload ? payload->size() : 0;
    wire::FrameHeader h{wire::kFrameMagic, static_cast<std::uint16_t>(kind), 0,
                        static_cast<std::uint32_t>(body_len + extra), 0};
    // The header, the body and the payload in one write, nothing copied.
    iovec parts[3] = {{&h, sizeof h},
                      {const_cast<void*>(body), body_len},
                      {extra ? const_cast<std::uint8_t*>(payload->data()) : nullptr, extra}};
    {
        std::lock_guard lock(conn.write_mutex);
        if (write_parts(conn.fd, parts, extra ? 3 : 2)) return true;
    }
    // The connection has ended: nothing more goes over it.
    end_connection(conn);
    return false;
}

std::uint64_t MessagePort::send(DWORD pid, wire::SendBody body,
                                const std::vector<std::uint8_t>& payload,
                                const std::shared_ptr<Reply>& reply) {
    std::shared_ptr<Conn> conn = connection_to(pid);
    if (!conn) {
        complete_reply(reply, 0, ERROR_INVALID_WINDOW_HANDLE, {});
        return 0;
    }
    std::uint64_t id = next_id_++;
    body.id = id;
    body.payload_len = static_cast<std::uint32_t>(payload.size());
    {
        std::lock_guard lock(mutex_);
        if (conn->dead) {
            complete_reply(reply, 0, ERROR_INVALID_WINDOW_HANDLE, {});
            return 0;
        }
        // An answer holds at most the buffer asked for and its terminator.
        pending_[id] = Pending{reply, conn, std::size_t{body.out_cap} + 1};
    }
    if (!write_frame(*conn, wire::FrameKind::Send, &body, sizeof body, &payload)) {
        forget(id);
        complete_reply(reply, 0, ERROR_INVALID_WINDOW_HANDLE, {});
    }
    return id;
}

void MessagePort::forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
}

bool MessagePort::post(DWORD pid, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    std::shared_ptr<Conn> conn = connection_to(pid);
    wire::PostBody body{0, hwnd, message, wparam, lparam};
    if (!conn || !write_frame(*conn, wire::FrameKind::Post, &body, sizeof body, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

std::uint64_t MessagePort::post_thread(DWORD pid, DWORD tid, UINT message, WPARAM wparam,
                                       LPARAM lparam, const std::shared_ptr<Reply>& reply) {
    std::shared_ptr<Conn> conn = connection_to(pid);
    if (!conn) {
        complete_reply(reply, FALSE, ERROR_INVALID_THREAD_ID, {});
        return 0;
    }
    std::uint64_t id = next_id_++;
    {
        std::lock_guard lock(mutex_);
        if (conn->dead) {
            complete_reply(reply, FALSE, ERROR_INVALID_THREAD_ID, {});
            return 0;
        }
        pending_[id] = Pending{reply, conn, 0};
    }
    wire::PostBody body{id, tid, message, wparam, lparam};
    if (!write_frame(*conn, wire::FrameKind::PostThread, &body, sizeof body, nullptr)) {
        forget(id);
        complete_reply(reply, FALSE, ERROR_INVALID_THREAD_ID, {});
    }
    return id;
}

void MessagePort::fail_pending(const Conn* conn) {
    std::vector<std::shared_ptr<Reply>> failed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.conn.get() == conn) {
                failed.push_back(std::move(it->second.reply));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& r : failed) complete_reply(r, 0, ERROR_INVALID_WINDOW_HANDLE, {});
}

void MessagePort::end_connection(Conn& conn) {
    {
        std::lock_guard lock(mutex_);
        conn.dead = true;
        auto it = out_.find(conn.peer);
        if (it != out_.end() && it->second.get() == &conn) out_.erase(it);
    }
    shutdown(conn.fd, SHUT_RDWR);
    fail_pending(&conn);
}

bool MessagePort::read_reply_frame(Conn& conn) {
    wire::FrameHeader h{};
    Clock::time_point deadline;
    if (!read_header(conn.fd, h, deadline)) return false;
    if (h.magic != wire::kFrameMagic ||
        h.kind != static_cast<std::uint16_t>(wire::FrameKind::Reply) ||
        h.body_len < sizeof(wire::ReplyBody) ||
        h.body_len - sizeof(wire::ReplyBody) > wire::kMaxPayload)
        return false;
    wire::ReplyBody body{};
    if (!read_by(conn.fd, &body, sizeof body, deadline)) return false;
    std::size_t bytes = h.body_len - sizeof body;
    if (body.payload_len != bytes) return false;
    // An answer nobody waits for any more (the sender timed out) is read
    // and dropped; one larger than its request allows ends the peer.
    std::size_t limit = wire::kMaxPayload;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(body.id);
        if (it != pending_.end() && it->second.conn.get() == &conn) limit = it->second.answer_cap;
    }
    if (bytes > limit) return false;
    std::vector<std::uint8_t> answer;
    if (!read_payload(conn.fd, answer, bytes, deadline)) return false;
    std::shared_ptr<Reply> reply;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(body.id);
        if (it != pending_.end() && it->second.conn.get() == &conn) {
            reply = std::move(it->second.reply);
            pending_.erase(it);
        }
    }
    if (reply)
        complete_reply(reply, static_cast<LRESULT>(body.result), body.error, std::move(answer));
    return true;
}

bool MessagePort::read_answer(std::uint64_t id, const Clock::time_point* deadline, int wake_fd) {
    std::shared_ptr<Conn> conn;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        // Answered (or failed) meanwhile: the waiter finds it done.
        if (it == pending_.end()) return true;
        conn = it->second.conn;
        if (conn->reading) return false;
        conn->reading = true;
    }
    int timeout = -1;
    if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    pollfd fds[2] = {{conn->fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    const bool ended = ready > 0 && fds[0].revents && !read_reply_frame(*conn);
    // The next waiter of the connection reads on.
    std::vector<std::shared_ptr<ThreadQueue>> others;
    {
        std::lock_guard lock(mutex_);
        conn->reading = false;
        for (auto& [pending_id, p] : pending_)
            if (p.conn == conn && p.reply && pending_id != id) others.push_back(p.reply->waiter);
    }
    if (ended) end_connection(*conn);
    for (auto& q : others) q->wake();
    return true;
}

ThreadQueue::ReplyReader MessagePort::reader_of(std::uint64_t id) {
    return [this, id](const Clock::time_point* deadline, int wake_fd) {
        return read_answer(id, deadline, wake_fd);
    };
}

bool MessagePort::admit(DWORD peer) {
    std::lock_guard lock(mutex_);
    int& from_peer = served_by_peer_[peer];
    if (served_ >= kMaxServed || from_peer >= kMaxServedPerPeer) {
        if (from_peer == 0) served_by_peer_.erase(peer);
        return false;
    }
    ++served_;
    ++from_peer;
    return true;
}

void MessagePort::release(DWORD peer) {
    std::lock_guard lock(mutex_);
    --served_;
    auto it = served_by_peer_.find(peer);
    if (it != served_by_peer_.end() && --it->second <= 0) served_by_peer_.erase(it);
}

void MessagePort::accept_loop(int listen_fd) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            return;
        }
        if (!socket_peer_allowed(fd)) {
            close(fd);
            continue;
        }
        const DWORD peer = static_cast<DWORD>(peer_pid(fd));
        if (!admit(peer)) {
            close(fd);
            continue;
        }
        set_send_timeout(fd);
        track_fd(fd);
        auto conn = std::make_shared<Conn>(fd, peer);
        spawn([this, conn] {
            serve_connection(conn);
            release(conn->peer);
        });
    }
}

void MessagePort::serve_connection(std::shared_ptr<Conn> conn) {
    for (;;) {
        wire::FrameHeader h{};
        Clock::time_point deadline;
        if (!read_header(conn->fd, h, deadline)) break;
        if (h.magic != wire::kFrameMagic) break;
        if (h.kind == static_cast<std::uint16_t>(wire::FrameKind::Send)) {
            if (h.body_len < sizeof(wire::SendBody) ||
                h.body_len - sizeof(wire::SendBody) > wire::kMaxPayload)
                break;
            wire::SendBody body{};
            if (!read_by(conn->fd, &body, sizeof body, deadline)) break;
            if (body.payload_len != h.body_len - sizeof body ||
                body.payload_len > send_payload_limit(body.message))
                break;
            std::vector<std::uint8_t> payload;
            if (!read_payload(conn->fd, payload, body.payload_len, deadline)) break;
            deliver_send(conn, body, std::move(payload));
        } else if (h.kind == static_cast<std::uint16_t>(wire::FrameKind::Post) ||
                   h.kind == static_cast<std::uint16_t>(wire::FrameKind::PostThread)) {
            if (h.body_len != sizeof(wire::PostBody)) break;
            wire::PostBody body{};
            if (!read_by(conn->fd, &body, sizeof body, deadline)) break;
            if (h.kind == static_cast<std::uint16_t>(wire::FrameKind::Post))
                deliver_post(body);
            else
                deliver_post_thread(conn, body);
        } else {
            break;
        }
    }
    // A peer that broke the protocol or stalled loses this connection only.
    shutdown(conn->fd, SHUT_RDWR);
}

void set_frame_deadline_for_tests(int ms) {
    g_frame_deadline_ms.store(ms);
}

void MessagePort::deliver_send(const std::shared_ptr<Conn>& conn, const wire::SendBody& body,
                               std::vector<std::uint8_t> payload) {
    // The receiver decides from the message number what lParam is; the
    // sender's word for it must agree.
    Marshal kind = marshal_of(body.message);
    if (static_cast<std::uint32_t>(kind) != body.marshal || carries_foreign_pointer(body.message) ||
        (kind == Marshal::None && !payload.empty())) {
        reply(conn, body.id, 0, ERROR_INVALID_PARAMETER, {});
        return;
    }
    std::shared_ptr<Window> w = own_window(body.hwnd);
    if (!w || !w->queue) {
        reply(conn, body.id, 0, ERROR_INVALID_WINDOW_HANDLE, {});
        return;
    }
    auto m = std::make_shared<SentMessage>();
    m->hwnd = body.hwnd;
    m->message = body.message;
    m->wparam = static_cast<WPARAM>(body.wparam);
    m->lparam = kind == Marshal::None ? static_cast<LPARAM>(body.lparam) : 0;
    m->packed.kind = kind;
    m->packed.in = std::move(payload);
    m->packed.copy_data = body.copy_data;
    m->packed.out_cap = body.out_cap > wire::kMaxPayload ? wire::kMaxPayload : body.out_cap;
    std::uint64_t id = body.id;
    m->remote = [this, conn, id](LRESULT result, DWORD error, std::vector<std::uint8_t> answer) {
        reply(conn, id, result, error, answer);
    };
    if (!w->queue->push_sent(m)) answer_sent(*m, 0, ERROR_INVALID_WINDOW_HANDLE);
}

void MessagePort::deliver_post(const wire::PostBody& body) {
    if (marshal_of(body.message) != Marshal::None || carries_foreign_pointer(body.message)) return;
    std::shared_ptr<Window> w = own_window(body.target);
    if (!w || !w->queue) return;
    DWORD error = 0;
    w->queue->post(PostedMessage{body.target, body.message, static_cast<WPARAM>(body.wparam),
                                 static_cast<LPARAM>(body.lparam), message_time()},
                   &error);
}

void MessagePort::deliver_post_thread(const std::shared_ptr<Conn>& conn,
                                      const wire::PostBody& body) {
    DWORD error = ERROR_INVALID_THREAD_ID;
    bool ok = false;
    if (marshal_of(body.message) != Marshal::None) {
        error = ERROR_MESSAGE_SYNC_ONLY;
    } else if (auto q = queue_of_thread(body.target)) {
        ok = q->post(PostedMessage{0, body.message, static_cast<WPARAM>(body.wparam),
                                   static_cast<LPARAM>(body.lparam), message_time()},
                     &error);
    }
    reply(conn, body.id, ok ? TRUE : FALSE, ok ? 0 : error, {});
}

void MessagePort::reply(const std::shared_ptr<Conn>& conn, std::uint64_t id, LRESULT result,
                        DWORD error, const std::vector<std::uint8_t>& answer) {
    wire::ReplyBody body{id, static_cast<std::int64_t>(result), error,
                         static_cast<std::uint32_t>(answer.size())};
    // A sender that has gone meanwhile is not told.
    write_frame(*conn, wire::FrameKind::Reply, &body, sizeof body, &answer);
}

}  // namespace mv::platform::win
