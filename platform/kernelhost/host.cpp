/*
 * Serves simulated devices to other processes over a local packet socket. The thread that calls
 * run accepts clients, reads their packets and hands file requests to the devices; a second thread
 * works through steering commands, and completions from other threads answer through send. The
 * lock mutex_ guards the shared tables of files, names, groups, registrations and commands, while
 * a connection has its own locks for unsent replies and pending requests. Requests are dispatched
 * and completed without mutex_, because their sinks may take it. Call listen_on before run.
 */
#include "platform/kernelhost/host.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/peer_check.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/devio/devio.h"

namespace mv::khost {

using wire::Type;

// Shared pointers in connections_, in queued commands and in running functions keep a connection
// alive. Bindings, registrations and completion sinks hold it weakly, so a late completion finds
// it gone instead of prolonging its life.
struct Host::Connection {
    // The first packet of a Fresh connection settles its role. An open, join or pull that finds
    // its file makes it File and a hello makes it Notice, while enumerating and steering leave it
    // Fresh. Once Done, it takes no further requests.
    enum class Kind { Fresh, File, Notice, Done };

    int fd = -1;
    std::uint32_t pid = 0;
    Kind kind = Kind::Fresh;  // request thread only
    bool spoke = false;       // its first packet came (request thread only)
    std::chrono::steady_clock::time_point accepted;

    std::mutex send_mutex;  // guards outbox, its bytes, stalled_since, closed, the fd for sending
    std::deque<std::vector<std::uint8_t>> outbox;
    std::size_t outbox_bytes = 0;
    std::chrono::steady_clock::time_point stalled_since;  // the outbox's last progress
    bool closed = false;

    // File connections: the open file, and the requests still pending on it.
    std::shared_ptr<FileObject> file;  // request thread only
    std::mutex request_mutex;
    // Keyed by the id the client chose for the request, which its reply and a later cancel carry
    // as well.
    std::unordered_map<std::uint32_t, RequestPtr> pending;
};

namespace {

// Connections the host serves at once, in all and from one process; more
// are refused (closed as soon as they are accepted).
constexpr std::size_t kMaxConnections = 512;
constexpr int kMaxConnectionsPerProcess = 128;
// Requests one file connection may have pending; more are refused with
// STATUS_INSUFFICIENT_RESOURCES.
constexpr std::size_t kMaxPendingPerFile = 256;
// A peer that leaves this much of its replies unread, or reads none of
// them for the stall time, is dropped; so is one that says nothing for the
// stall time after it connected.
constexpr std::size_t kMaxOutboxBytes = 16u << 20;
constexpr auto kStall = std::chrono::seconds(10);

// Folds ASCII letters alone, so the result does not depend on the locale. The keys of links_ and
// interfaces_ pass through it both when stored and when looked up.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The format must contain exactly one %s for the text; callers with nothing to add pass an empty
// string.
void log_line(const char* format, const std::string& text) {
    std::fprintf(stderr, format, text.c_str());
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Start time of a process (clock ticks after boot), 0 when it is gone: with
// the pid it names one process even when pids are reused.
std::uint64_t process_start_time(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The process name stands in parentheses and may itself contain blanks or a closing
    // parenthesis, so the last one in the line is the one that ends it.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields after the name start with the state (field 3); start time is 22.
    for (int i = 3; i < 22; ++i)
        if (!(rest >> field)) return 0;
    // The loop has thrown away fields 3 to 21, which is 19 reads, so the next number is field 22.
    std::uint64_t start = 0;
    rest >> start;
    return start;
}

bool process_of_session_user(std::uint32_t pid) {
    struct stat st {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
    return platform::peer_uid_allowed(st.st_uid);
}

bool ioctl_access_allowed(const FileObject& file, DWORD code) {
    // Bits 14 and 15 of a control code name the access it needs, 1 for reading and 2 for writing.
    // A code ending in C004 hex has both bits set and needs both rights; with neither bit set, any
    // open file may send it.
    DWORD access = (code >> 14) & 3;
    if ((access & FILE_READ_ACCESS) && !file.can_read()) return false;
    if ((access & FILE_WRITE_ACCESS) && !file.can_write()) return false;
    return true;
}

bool wants_read(DWORD access) {
    return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
}
bool wants_write(DWORD access) {
    return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
}

// Builds the reply to a finished request. For a control with 8 bytes of input and room for 4 of
// output, a device that reports 8 gets 8 as its count, but just 4 bytes of data go back. A write
// returns its count without data.
std::vector<std::uint8_t> complete_packet(std::uint32_t id, const IoRequest& r) {
    wire::CompleteRecord rec{};
    rec.status = r.status();
    // A count says what was transferred: written bytes, or the bytes of a
    // buffered control's input it consumed or output it filled; never more
    // than its buffer held.
    ULONG_PTR limit = r.major() == Major::Write ? r.input().size()
                      : r.major() == Major::DeviceControl
                          ? std::max<ULONG_PTR>(r.input().size(), r.output_length())
                          : static_cast<ULONG_PTR>(r.output_length());
    // A failed request hands nothing over, so it reports no bytes.
    ULONG_PTR info = NT_ERROR(r.status()) ? 0 : std::min<ULONG_PTR>(r.information(), limit);
    rec.information = info;
    // Buffered output goes back only with an output length and a status
    // that is not an error.
    bool copy = r.major() != Major::Write && r.output_length() > 0 && !NT_ERROR(r.status());
    // The count may refer to consumed input and exceed the output, so the copied length is limited
    // a second time.
    rec.data_length =
        copy ? static_cast<std::uint32_t>(std::min<ULONG_PTR>(info, r.output_length())) : 0;
    wire::PacketWriter w(Type::Complete, id);
    w.record(rec);
    if (copy) w.bytes(const_cast<IoRequest&>(r).output().data(), rec.data_length);
    return w.finish();
}

// An interface registration of the zero class hears of every class.
bool hears_class(const GUID& registered, const GUID& interface_class) {
    return registered == GUID{} || registered == interface_class;
}

// A file's id, flags and access are filled in for a successful open; otherwise the
// zero-initialised record carries the status alone.
std::vector<std::uint8_t> open_reply(NTSTATUS status, const FileObject* file) {
    wire::OpenReplyRecord rec{};
    rec.status = status;
    if (file && NT_SUCCESS(status)) {
        rec.file_id = file->id();
        rec.flags = file->flags();
        rec.access = file->access();
    }
    wire::PacketWriter w(Type::OpenReply, 0);
    w.record(rec);
    return w.finish();
}

}  // namespace

Host::Host() : next_duplicate_value_(platform::kForeignHandleBase + 0x1000) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The loop in run finds out what an event belongs to by this descriptor, so listening, waking
    // and client sockets all register with data.fd.
    ev.data.fd = wake_fd_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
    // Started last, because control_loop uses the other members as soon as it runs.
    control_thread_ = std::thread([this] { control_loop(); });
}

Host::~Host() {
    // The steering thread has to end before the descriptors close, since a command in progress may
    // still send a reply through them. It sees stopping_ and returns without taking further jobs.
    stop();
    {
        std::lock_guard lock(mutex_);
        control_cv_.notify_all();
    }
    if (control_thread_.joinable()) control_thread_.join();
    for (auto& [fd, c] : connections_) close(fd);
    if (listen_fd_ >= 0) close(listen_fd_);
    close(epoll_fd_);
    close(wake_fd_);
}

bool Host::listen_on(const std::string& socket_path) {
    socket_path_ = socket_path;
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof addr.sun_path) {
        // Set by hand because no system call has failed here and run_kernel_host prints the reason
        // from errno. The path needs room for its terminator, hence the comparison with >= above.
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // A socket file left by an earlier host would make bind fail. In run_kernel_host the lock file
    // is already held at this point, so the file removed is not that of a running host.
    unlink(socket_path.c_str());
    // Narrows the mode from the moment bind creates the socket file, so other users cannot connect
    // before chmod has run. The mask belongs to the whole process and is put back right
    // afterwards.
    mode_t old = umask(0077);
    int rc = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || chmod(socket_path.c_str(), 0600) != 0 || listen(listen_fd_, 64) != 0)
        return false;
    struct stat st {};
    if (stat(socket_path.c_str(), &st) != 0) return false;
    // Remembered so that tick can notice when another socket has taken the same path.
    socket_inode_ = st.st_ino;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd_;
    return epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) == 0;
}

void Host::stop() {
    // Set before mutex_ is taken. The steering thread tests the flag under that lock, so it either
    // sees the flag or is already waiting when the notification comes. The write to wake_fd_ does
    // the same for a request thread inside epoll_wait. Callers must not hold mutex_.
    stopping_.store(true);
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
    std::lock_guard lock(mutex_);
    control_cv_.notify_all();
}

void Host::run() {
    auto next_tick = std::chrono::steady_clock::now();
    epoll_event events[64];
    while (!stopping_.load()) {
        // The timeout of 100 ms brings the loop round to tick even when no client speaks, and tick
        // runs at most about five times a second.
        int n = epoll_wait(epoll_fd_, events, 64, 100);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listen_fd_) {
                accept_all();
                continue;
            }
            if (fd == wake_fd_) {
                std::uint64_t v;
                // Reading resets the event counter; unread, it would make epoll_wait return at
                // once on each round.
                [[maybe_unused]] ssize_t r = read(wake_fd_, &v, sizeof v);
                continue;
            }
            auto it = connections_.find(fd);
            // An earlier event of the same batch may have disconnected this client, so the
            // descriptor is looked up again. The shared pointer taken next keeps the connection
            // alive when its own handler removes it from the map.
            if (it == connections_.end()) continue;
            ConnectionPtr c = it->second;
            if (events[i].events & EPOLLOUT) on_writable(c);
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) on_readable(c);
        }
        if (std::chrono::steady_clock::now() >= next_tick) {
            tick();
            next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
    }
}

void Host::tick() {
    // The host belongs to the session whose root holds its socket: when the
    // socket is gone or replaced, the session is over.
    struct stat st {};
    if (stat(socket_path_.c_str(), &st) != 0 || st.st_ino != socket_inode_) {
        stopping_.store(true);
        return;
    }
    if (listen_paused_) {
        // Descriptors ran out: accepting goes on once some are free again.
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listen_fd_;
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) == 0) listen_paused_ = false;
    }
    drop_stalled();
    // Duplicates made for processes that ended without joining them.
    std::vector<std::shared_ptr<FileObject>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = duplicates_.begin(); it != duplicates_.end();) {
            // Compares the start time as well as the pid, so a new process that was given the old
            // pid does not keep the duplicate alive. A process that is gone yields 0, which cannot
            // match because handle_duplicate refuses a start time of 0.
            if (process_start_time(it->second.pid) == it->second.start_time) {
                ++it;
                continue;
            }
            std::uint64_t file_id = it->second.file_id;
            it = duplicates_.erase(it);
            auto f = files_.find(file_id);
            if (f == files_.end()) continue;
            --f->second.duplicates;
            release_file_locked(file_id, done);
        }
    }
    // Runs after mutex_ is released: the devices may complete the clean-up at once, on this
    // thread.
    for (auto& f : done) cleanup_and_close(f);
}

void Host::drop_stalled() {
    const auto now = std::chrono::steady_clock::now();
    // Collected first and dropped afterwards, because disconnect erases from connections_, which
    // would upset the loop, and takes send_mutex, which the loop holds while it looks.
    std::vector<ConnectionPtr> stalled;
    for (auto& [fd, c] : connections_) {
        bool unread;
        {
            std::lock_guard lock(c->send_mutex);
            unread = !c->outbox.empty() && now - c->stalled_since >= kStall;
        }
        // The two limits differ in their start: unread replies count from the last packet that got
        // through, silence from the moment of accepting. A client that has spoken once may stay
        // idle as long as it likes if it reads its replies.
        if (unread || (!c->spoke && now - c->accepted >= kStall)) stalled.push_back(c);
    }
    for (const auto& c : stalled) {
        log_line("dropped a client that stalled (process %s)", std::to_string(c->pid));
        disconnect(c);
    }
}

void Host::accept_all() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting connection stays in the backlog; the socket
                // is not watched until the next tick, so the loop does not
                // spin on it.
                if (epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr) == 0)
                    listen_paused_ = true;
            }
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (!platform::socket_peer_allowed(fd) ||
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            log_line("refused a peer of another user%s", "");
            close(fd);
            continue;
        }
        const auto pid = static_cast<std::uint32_t>(cred.pid);
        // The lookup creates an entry of 0 for a new process, so a refusal below has to remove it
        // again, or the map would grow with refused processes. Disconnect takes the count down and
        // erases it at 0.
        int& of_process = connections_of_[pid];
        if (connections_.size() >= kMaxConnections || of_process >= kMaxConnectionsPerProcess) {
            if (of_process == 0) connections_of_.erase(pid);
            log_line("refused a connection of process %s: too many at once", std::to_string(pid));
            close(fd);
            continue;
        }
        ++of_process;
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        c->pid = pid;
        c->accepted = std::chrono::steady_clock::now();
        connections_[fd] = c;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    }
}

// Handles up to 64 packets and then returns, so that one busy client does not hold up the others;
// epoll reports the socket again while packets remain. The handlers get views into the shared
// read_buffer_, valid until the next receive, and must copy what they keep.
void Host::on_readable(const ConnectionPtr& c) {
    std::vector<std::uint8_t>& buffer = read_buffer_;
    buffer.resize(wire::kMaxPacket);
    for (int i = 0; i < 64; ++i) {
        // With MSG_TRUNC the result is the packet's true length even when the buffer was too
        // short. That is how an oversized packet is recognised below, where it ends the connection
        // just as an end of file does.
        ssize_t n = recv(c->fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0 || static_cast<size_t>(n) > buffer.size()) {
            disconnect(c);
            return;
        }
        on_packet(c, buffer.data(), static_cast<size_t>(n));
        if (c->kind == Connection::Kind::Done) return;
    }
}

// Sends the waiting packets in order until the socket is full. A packet leaves the outbox once it
// has been sent, and that also restarts the stall time, so a slow client that keeps reading is not
// dropped.
void Host::on_writable(const ConnectionPtr& c) {
    std::lock_guard lock(c->send_mutex);
    while (!c->outbox.empty() && !c->closed) {
        auto& p = c->outbox.front();
        ssize_t n = ::send(c->fd, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0) {
            c->outbox.clear();
            c->outbox_bytes = 0;
            break;
        }
        c->outbox_bytes -= p.size();
        c->outbox.pop_front();
        c->stalled_since = std::chrono::steady_clock::now();
    }
    // Stops watching for room once the outbox is empty. A socket is writable most of the time, so
    // leaving EPOLLOUT on would wake the loop over and over with nothing to send.
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = c->fd;
    if (!c->closed) epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &ev);
}

// May be called from any thread, also with mutex_ or the connection's request_mutex held. For that
// reason send_mutex comes last in the lock order, and nothing here takes another lock.
void Host::send(const ConnectionPtr& c, const std::vector<std::uint8_t>& packet) {
    std::lock_guard lock(c->send_mutex);
    // Disconnect sets this flag under the same lock before it closes the descriptor. Without the
    // test, a late completion could write to a number that has since been given to another client.
    if (c->closed) return;
    if (c->outbox.empty()) {
        ssize_t n = ::send(c->fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // A packet socket takes a packet whole or not at all, so there is no remainder to keep.
        // Sending directly is allowed just when the outbox is empty, since otherwise this packet
        // would overtake older ones.
        if (n == static_cast<ssize_t>(packet.size())) return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // peer gone: EOF follows
    }
    // The peer is slow to read: keep the packet in order for the request
    // thread to send when the socket has room. One that has left too much
    // unread is dropped: the request thread sees the end and disconnects it.
    if (c->outbox_bytes + packet.size() > kMaxOutboxBytes) {
        c->outbox.clear();
        c->outbox_bytes = 0;
        shutdown(c->fd, SHUT_RDWR);
        return;
    }
    if (c->outbox.empty()) c->stalled_since = std::chrono::steady_clock::now();
    c->outbox.push_back(packet);
    c->outbox_bytes += packet.size();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.fd = c->fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &ev);
}

// Belongs to the request thread, which uses connections_ and connections_of_ without a lock, and
// must be called without mutex_, which the file and notice parts take. The connection is marked
// closed first, so replies caused by cancelling its requests are discarded and do not reach a
// closed descriptor.
void Host::disconnect(const ConnectionPtr& c) {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
    {
        std::lock_guard lock(c->send_mutex);
        c->closed = true;
        c->outbox.clear();
    }
    close(c->fd);
    connections_.erase(c->fd);
    if (auto it = connections_of_.find(c->pid); it != connections_of_.end() && --it->second <= 0)
        connections_of_.erase(it);
    if (c->kind == Connection::Kind::File) detach_file(c);
    if (c->kind == Connection::Kind::Notice) {
        std::lock_guard lock(mutex_);
        registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                            [&](const Registration& r) {
                                                return r.connection.lock() == c ||
                                                       r.connection.expired();
                                            }),
                             registrations_.end());
        // A query for removal may be waiting for this client. Marking the wait as answered lets
        // remove_group go on without sitting out its timeout; if no reply had come, the result is
        // still 0, which is not a veto.
        for (auto& [seq, wait] : notice_waits_)
            if (wait.connection.lock() == c || wait.connection.expired()) wait.answered = true;
        notice_cv_.notify_all();
    }
    c->kind = Connection::Kind::Done;
}

// Picks the handler from the connection's role and the packet's type. A pair that does not belong
// together falls out of the switch and ends in the disconnect at the bottom, so a client cannot,
// for example, read before it has a file.
void Host::on_packet(const ConnectionPtr& c, const std::uint8_t* data, size_t size) {
    wire::PacketReader r(data, size);
    wire::Header h{};
    if (!r.header(h)) {
        log_line("dropped a client that sent a malformed packet%s", "");
        disconnect(c);
        return;
    }
    Type type = static_cast<Type>(h.type);
    c->spoke = true;
    switch (c->kind) {
        case Connection::Kind::Fresh:
            switch (type) {
                case Type::Open:
                    handle_open(c, r);
                    return;
                case Type::Join:
                    handle_join(c, r);
                    return;
                case Type::Pull:
                    handle_pull(c, r);
                    return;
                case Type::Enumerate:
                    handle_enumerate(c);
                    return;
                case Type::NotifyHello:
                    c->kind = Connection::Kind::Notice;
                    return;
                case Type::Control: {
                    wire::ControlRecord rec{};
                    std::optional<std::string_view> bytes;
                    std::optional<std::vector<std::string>> args;
                    if (r.record(rec) && (bytes = r.view(rec.argument_bytes)) && r.left() == 0 &&
                        (args = wire::split_arguments(*bytes, rec.argument_count)) &&
                        !args->empty()) {
                        bool at_once = false;
                        {
                            std::lock_guard lock(mutex_);
                            auto it = controls_.find(args->front());
                            // A quick command is answered on the request thread, but just when no
                            // other command is queued or running, so it cannot overtake one sent
                            // earlier. The quick test itself runs under mutex_ and must not take
                            // that lock.
                            at_once = it != controls_.end() && it->second.quick &&
                                      control_jobs_.empty() && !control_running_ &&
                                      it->second.quick(*args);
                            if (!at_once) control_jobs_.push_back({c, std::move(*args)});
                        }
                        if (at_once) {
                            send(c, control_reply(run_control(*args)));
                            return;
                        }
                        // Told after the lock goes: the steering thread
                        // does not wake to find it still taken.
                        control_cv_.notify_all();
                        return;
                    }
                    break;
                }
                default:
                    break;
            }
            break;
        case Connection::Kind::File:
            switch (type) {
                case Type::Read:
                case Type::Write:
                case Type::Ioctl:
                case Type::Cancel:
                    handle_file_request(c, h, r);
                    return;
                case Type::Duplicate:
                    handle_duplicate(c, h, r);
                    return;
                case Type::Close:
                    handle_close(c, h);
                    return;
                case Type::Bind:
                case Type::Unbind:
                    handle_bind(c, h, r);
                    return;
                default:
                    break;
            }
            break;
        case Connection::Kind::Notice:
            switch (type) {
                case Type::NotifyRegister:
                case Type::NotifyUnregister:
                case Type::NoticeReply:
                    handle_notice_packet(c, h, r);
                    return;
                default:
                    break;
            }
            break;
        case Connection::Kind::Done:
            return;
    }
    log_line("dropped a client that sent an unexpected packet%s", "");
    disconnect(c);
}

// --- opening --------------------------------------------------------------

void Host::set_name_resolver(NameResolver resolver) {
    resolver_ = std::move(resolver);
}

std::shared_ptr<Device> Host::find_device_locked(const std::string& given) const {
    // A name of the form \\.\Pad is looked up as pad among the DOS names and then as \\?\pad among
    // the interface paths. A name with neither prefix finds nothing.
    std::string name = lower(given);
    auto strip = [&](std::string_view prefix) {
        if (name.rfind(prefix, 0) == 0) {
            name.erase(0, prefix.size());
            return true;
        }
        return false;
    };
    // "\\.\" names a DOS device or, as "\\?\" does, an interface path.
    if (strip("\\\\.\\")) {
        if (auto it = links_.find(name); it != links_.end()) return it->second;
    } else if (!strip("\\\\?\\")) {
        return nullptr;
    }
    if (auto it = interfaces_.find("\\\\?\\" + name); it != interfaces_.end()) return it->second;
    return nullptr;
}

NTSTATUS Host::check_open_locked(Device& device, DWORD access, DWORD share) const {
    // Records are entered before the device has finished its create, so an open still under way
    // counts here too. On an exclusive device, even an open that asks for neither reading nor
    // writing is refused while another exists.
    for (const auto& [id, rec] : files_) {
        if (&rec.file->device() != &device) continue;
        if (device.exclusive()) return STATUS_ACCESS_DENIED;
        const FileObject& f = *rec.file;
        // Opens that neither read nor write take no part in sharing.
        if (!wants_read(access) && !wants_write(access)) continue;
        if (!wants_read(f.access()) && !wants_write(f.access())) continue;
        // Sharing is checked both ways: the older open must permit what the new one wants, and the
        // new one must permit what the older has. If the first opened for reading and shares
        // reading alone, a second that wants to write fails here.
        if (wants_read(access) && !(f.share() & FILE_SHARE_READ)) return STATUS_SHARING_VIOLATION;
        if (wants_write(access) && !(f.share() & FILE_SHARE_WRITE)) return STATUS_SHARING_VIOLATION;
        if (wants_read(f.access()) && !(share & FILE_SHARE_READ)) return STATUS_SHARING_VIOLATION;
        if (wants_write(f.access()) && !(share & FILE_SHARE_WRITE)) return STATUS_SHARING_VIOLATION;
    }
    return STATUS_SUCCESS;
}

void Host::handle_open(const ConnectionPtr& c, wire::PacketReader& r) {
    wire::OpenRecord rec{};
    std::optional<std::string_view> name;
    if (!r.record(rec) || rec.name_length > 1024 || !(name = r.view(rec.name_length)) ||
        r.left() != 0) {
        disconnect(c);
        return;
    }
    std::shared_ptr<FileObject> file;
    NTSTATUS status = STATUS_SUCCESS;
    if (resolver_) {
        bool known;
        {
            std::lock_guard lock(mutex_);
            known = find_device_locked(std::string(*name)) != nullptr;
        }
        // Called without mutex_, because a resolver that adds the missing device through add_group
        // takes that lock. Whatever it did, the name is looked up again below, and a name still
        // unknown gives STATUS_OBJECT_NAME_NOT_FOUND.
        if (!known) resolver_(std::string(*name));
    }
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Device> device = find_device_locked(std::string(*name));
        if (!device || device->removed()) {
            status = STATUS_OBJECT_NAME_NOT_FOUND;
        } else {
            status = check_open_locked(*device, rec.access, rec.share);
        }
        if (NT_SUCCESS(status)) {
            std::uint64_t id = next_file_id_++;
            file = std::make_shared<FileObject>(id, device, rec.access, rec.share, rec.flags);
            // Entered with one connection and not yet marked open. The check and the entry happen
            // under one lock, so later opens are tested against this one while its create is still
            // pending.
            FileRecord fr;
            fr.file = file;
            fr.connections = 1;
            files_[id] = fr;
        }
    }
    if (!file) {
        send(c, open_reply(status, nullptr));
        return;
    }
    c->kind = Connection::Kind::File;
    c->file = file;
    auto request = std::make_shared<IoRequest>(Major::Create, file, c->pid, 0);
    std::weak_ptr<Connection> weak = c;
    // Set before the request is dispatched, since the device may complete it within that call. The
    // sink holds the connection weakly and the file firmly: the opener may leave, but the record
    // must still be settled.
    request->set_completion_sink([this, weak, file](IoRequest& done) {
        std::vector<std::shared_ptr<FileObject>> release;
        {
            std::lock_guard lock(mutex_);
            auto it = files_.find(file->id());
            if (it != files_.end()) {
                if (NT_SUCCESS(done.status())) {
                    it->second.open = true;
                    // The opener went away while the device was creating.
                    release_file_locked(file->id(), release);
                } else {
                    // A failed create leaves no record, so when the connection ends detach_file
                    // finds nothing to release and the device gets no clean-up or close for it.
                    files_.erase(it);
                }
            }
        }
        for (auto& f : release) cleanup_and_close(f);
        if (auto conn = weak.lock()) send(conn, open_reply(done.status(), file.get()));
    });
    // A removed device does not see the create. Completing the request here still runs the sink,
    // which erases the record and sends the failure to the client.
    if (file->device().removed())
        request->complete(STATUS_DEVICE_NOT_CONNECTED);
    else
        file->device().dispatch(request);
}

void Host::handle_join(const ConnectionPtr& c, wire::PacketReader& r) {
    wire::JoinRecord rec{};
    if (!r.record(rec) || r.left() != 0) {
        disconnect(c);
        return;
    }
    std::shared_ptr<FileObject> file;
    {
        std::lock_guard lock(mutex_);
        auto it = duplicates_.find(rec.handle_value);
        // Only the process the duplicate was made for may take it.
        if (it != duplicates_.end() && it->second.pid == c->pid) {
            auto f = files_.find(it->second.file_id);
            if (f != files_.end()) {
                // The duplicate turns into a connection within one hold of the lock, so the file
                // has a holder throughout and release_file_locked cannot close it in between.
                --f->second.duplicates;
                ++f->second.connections;
                file = f->second.file;
            }
            duplicates_.erase(it);
        }
    }
    if (!file) {
        send(c, open_reply(STATUS_INVALID_HANDLE, nullptr));
        return;
    }
    c->kind = Connection::Kind::File;
    c->file = file;
    send(c, open_reply(STATUS_SUCCESS, file.get()));
}

void Host::handle_pull(const ConnectionPtr& c, wire::PacketReader& r) {
    wire::PullRecord rec{};
    if (!r.record(rec) || r.left() != 0) {
        disconnect(c);
        return;
    }
    std::shared_ptr<FileObject> file;
    {
        std::lock_guard lock(mutex_);
        // Bindings tell which connection stands behind a handle value of a process, so another
        // process can ask for the same open by pid and value. A closed connection fails the lock
        // of its weak pointer, and a file still being created is refused as well.
        auto b = bindings_.find({rec.source_pid, rec.source_handle});
        auto owner = b == bindings_.end() ? nullptr : b->second.lock();
        // The handle must still be held by a live connection of that process.
        if (owner && owner->file) {
            auto f = files_.find(owner->file->id());
            if (f != files_.end() && f->second.open) {
                ++f->second.connections;
                file = f->second.file;
            }
        }
    }
    if (!file) {
        send(c, open_reply(STATUS_INVALID_HANDLE, nullptr));
        return;
    }
    c->kind = Connection::Kind::File;
    c->file = file;
    send(c, open_reply(STATUS_SUCCESS, file.get()));
}

void Host::handle_bind(const ConnectionPtr& c, const wire::Header& h, wire::PacketReader& r) {
    wire::BindRecord rec{};
    if (!r.record(rec) || r.left() != 0) return disconnect(c);
    std::lock_guard lock(mutex_);
    // The pid comes from the socket's credentials and not from the packet, so a client can bind or
    // unbind handle values of its own process alone.
    auto key = std::make_pair(c->pid, rec.handle_value);
    if (static_cast<Type>(h.type) == Type::Bind) {
        bindings_[key] = c;
        return;
    }
    auto b = bindings_.find(key);
    // The value may have been bound to another connection since. Erasing it without this
    // comparison would make the newer handle unknown to handle_pull.
    if (b != bindings_.end() && b->second.lock() == c) bindings_.erase(b);
}

void Host::handle_enumerate(const ConnectionPtr& c) {
    wire::PacketWriter body(Type::EnumerateReply, 0);
    std::uint32_t count = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [gid, group] : groups_) {
            for (const Node& node : group.nodes) {
                wire::NodeInfo info;
                info.node_id = node.id;
                info.setup_class = node.spec.setup_class;
                info.instance_id = node.spec.instance_id;
                info.description = node.spec.description;
                info.hardware_ids = node.spec.hardware_ids;
                for (const auto& i : node.spec.interfaces)
                    info.interfaces.push_back({i.interface_class, i.path});
                wire::put_node(body, info);
                ++count;
            }
        }
    }
    std::vector<std::uint8_t> nodes = body.finish();
    // The number and size of the nodes must precede them but are known just at the end. They are
    // therefore written to a packet of their own first, whose header is cut off here before the
    // bytes go into the real reply.
    nodes.erase(nodes.begin(), nodes.begin() + sizeof(wire::Header));
    wire::EnumerateReplyRecord rec{count, static_cast<std::uint32_t>(nodes.size())};
    wire::PacketWriter w(Type::EnumerateReply, 0);
    w.record(rec).bytes(nodes.data(), nodes.size());
    send(c, w.finish());
}

// --- requests on files ----------------------------------------------------

void Host::submit(const ConnectionPtr& c, std::uint32_t id, const RequestPtr& request) {
    {
        // The request enters the pending map before the device sees it, because its sink may run
        // inside dispatch and expects to find it there. The lock ends before that, since the sink
        // takes it too. A refusal is answered through a throwaway request, so the one already
        // using the id is not disturbed.
        std::lock_guard lock(c->request_mutex);
        if (c->pending.size() >= kMaxPendingPerFile) {
            auto refused = std::make_shared<IoRequest>(request->major(), request->file_ptr(),
                                                       c->pid, request->thread_id());
            refused->complete(STATUS_INSUFFICIENT_RESOURCES);
            send(c, complete_packet(id, *refused));
            return;
        }
        if (!c->pending.emplace(id, request).second) {
            // An id still in use: refuse the newcomer, keep the first.
            auto dup = std::make_shared<IoRequest>(request->major(), request->file_ptr(), c->pid,
                                                   request->thread_id());
            dup->complete(STATUS_INVALID_PARAMETER);
            send(c, complete_packet(id, *dup));
            return;
        }
    }
    std::weak_ptr<Connection> weak = c;
    // The sink knows the client by a weak pointer and the request by its id. When the connection
    // has gone, there is nobody to answer and the result is dropped.
    request->set_completion_sink([this, weak, id](IoRequest& done) {
        auto conn = weak.lock();
        if (!conn) return;
        {
            std::lock_guard lock(conn->request_mutex);
            // Erased before the reply goes out: a client may use the id again once it has read the
            // reply, and a leftover entry would get that request refused as a duplicate.
            conn->pending.erase(id);
        }
        send(conn, complete_packet(id, done));
    });
    if (request->file().device().removed())
        request->complete(STATUS_DEVICE_NOT_CONNECTED);
    else
        request->file().device().dispatch(request);
}

void Host::handle_file_request(const ConnectionPtr& c, const wire::Header& h,
                               wire::PacketReader& r) {
    Type type = static_cast<Type>(h.type);
    const auto& file = c->file;
    // Answers with a status while keeping the connection. It serves requests that are well formed
    // but not permitted or too large; packets whose lengths do not add up end the connection
    // instead.
    auto refuse = [&](Major major, NTSTATUS status) {
        IoRequest failed(major, file, c->pid, 0);
        failed.complete(status);
        send(c, complete_packet(h.id, failed));
    };
    if (type == Type::Cancel) {
        RequestPtr target;
        {
            std::lock_guard lock(c->request_mutex);
            if (auto it = c->pending.find(h.id); it != c->pending.end()) target = it->second;
        }
        // Cancelled after request_mutex is released, since cancelling may complete the request and
        // its sink takes that lock. An id that is no longer pending is ignored, because its reply
        // is already on the way; a cancel has no reply of its own.
        if (target) target->cancel();
        return;
    }
    if (type == Type::Read || type == Type::Write) {
        wire::TransferRecord rec{};
        if (!r.record(rec)) return disconnect(c);
        Major major = type == Type::Read ? Major::Read : Major::Write;
        if (rec.length > wire::kMaxData) return refuse(major, STATUS_INVALID_PARAMETER);
        auto request = std::make_shared<IoRequest>(major, file, c->pid, rec.thread_id);
        if (major == Major::Read) {
            if (r.left() != 0) return disconnect(c);
            if (!file->can_read()) return refuse(major, STATUS_ACCESS_DENIED);
            // Sized after the length and access checks, so a refused request does not cost the
            // memory it asked for.
            request->output().resize(rec.length);
        } else {
            auto data = r.view(rec.length);
            if (!data || r.left() != 0) return disconnect(c);
            if (!file->can_write()) return refuse(major, STATUS_ACCESS_DENIED);
            request->input().assign(data->begin(), data->end());
        }
        return submit(c, h.id, request);
    }
    wire::IoctlRecord rec{};
    std::optional<std::string_view> data;
    if (!r.record(rec) || !(data = r.view(rec.input_length)) || r.left() != 0) return disconnect(c);
    if (rec.output_length > wire::kMaxData)
        return refuse(Major::DeviceControl, STATUS_INVALID_PARAMETER);
    // Access is checked from the code before a request is made, so devices do not see controls
    // that the open has no right to send.
    if (!ioctl_access_allowed(*file, rec.code))
        return refuse(Major::DeviceControl, STATUS_ACCESS_DENIED);
    auto request = std::make_shared<IoRequest>(Major::DeviceControl, file, c->pid, rec.thread_id);
    request->set_ioctl_code(rec.code);
    request->input().assign(data->begin(), data->end());
    request->output().resize(rec.output_length);
    submit(c, h.id, request);
}

void Host::handle_duplicate(const ConnectionPtr& c, const wire::Header& h, wire::PacketReader& r) {
    wire::DuplicateRecord rec{};
    if (!r.record(rec) || r.left() != 0) return disconnect(c);
    wire::DuplicateReplyRecord reply{};
    std::uint64_t start = process_start_time(rec.target_pid);
    // The start time is kept with the duplicate, so that tick can tell later whether the same
    // process is still there. Processes of users outside the session are refused like missing
    // ones.
    if (start == 0 || !process_of_session_user(rec.target_pid)) {
        reply.status = STATUS_INVALID_HANDLE;
    } else {
        std::lock_guard lock(mutex_);
        auto f = files_.find(c->file->id());
        if (f == files_.end()) {
            reply.status = STATUS_INVALID_HANDLE;
        } else {
            std::uint32_t value = next_duplicate_value_;
            // Values advance by 4 and start over near the top of the range: after FFFFFEFC hex the
            // next would be FFFFFF00, so it goes back to the starting value that the constructor
            // uses.
            next_duplicate_value_ += 4;
            if (next_duplicate_value_ >= 0xFFFFFF00u)
                next_duplicate_value_ = platform::kForeignHandleBase + 0x1000;
            duplicates_[value] = {rec.target_pid, start, c->file->id()};
            // Counts as a holder of the file until the target joins or ends, so the source may
            // close its own handle in the meantime without the device seeing a clean-up.
            ++f->second.duplicates;
            reply.handle_value = value;
            reply.status = STATUS_SUCCESS;
        }
    }
    wire::PacketWriter w(Type::DuplicateReply, h.id);
    w.record(reply);
    send(c, w.finish());
}

void Host::handle_close(const ConnectionPtr& c, const wire::Header& h) {
    // Detached before the reply is sent, so a client that has its answer knows that its hold on
    // the file is gone. The socket itself is closed later, when the client's end of file arrives.
    detach_file(c);
    wire::PacketWriter w(Type::CloseReply, h.id);
    send(c, w.finish());
    c->kind = Connection::Kind::Done;
}

void Host::detach_file(const ConnectionPtr& c) {
    if (!c->file) return;
    // What this connection still has pending is cancelled: nobody is left
    // to be told of it otherwise.
    std::vector<RequestPtr> pending;
    {
        // Copied out under the lock and cancelled without it, because completing a request runs
        // the sink from submit, which takes the same lock and erases from this map.
        std::lock_guard lock(c->request_mutex);
        for (auto& [id, r] : c->pending) pending.push_back(r);
    }
    for (auto& r : pending) r->cancel();
    std::vector<std::shared_ptr<FileObject>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto b = bindings_.begin(); b != bindings_.end();) {
            auto owner = b->second.lock();
            // Drops this connection's handle values together with those whose connection has
            // already gone.
            if (!owner || owner == c)
                b = bindings_.erase(b);
            else
                ++b;
        }
        auto f = files_.find(c->file->id());
        if (f != files_.end()) {
            --f->second.connections;
            release_file_locked(c->file->id(), done);
        }
    }
    // With the pointer cleared, a second call returns at the top and the connection is not
    // subtracted twice.
    c->file.reset();
    for (auto& f : done) cleanup_and_close(f);
}

void Host::release_file_locked(std::uint64_t file_id,
                               std::vector<std::shared_ptr<FileObject>>& done) {
    auto f = files_.find(file_id);
    if (f == files_.end()) return;
    const FileRecord& rec = f->second;
    // The file stays while a connection or an unclaimed duplicate holds it, and also while its
    // create is pending; in that case the create's sink calls here again. The caller must hold
    // mutex_ and afterwards pass what was collected in done to cleanup_and_close.
    if (rec.connections > 0 || rec.duplicates > 0 || !rec.open) return;
    // Copied before the erase, since rec refers into the map entry. Erasing it at the same time
    // ensures that a file is handed out for closing once.
    done.push_back(rec.file);
    files_.erase(f);
}

void Host::cleanup_and_close(const std::shared_ptr<FileObject>& file) {
    auto cleanup = std::make_shared<IoRequest>(Major::Cleanup, file, 0, 0);
    // The close goes out when the clean-up has completed, however long the device takes for it.
    // The sink's copy of the pointer keeps the file, and through it the device, alive until then.
    cleanup->set_completion_sink([file](IoRequest&) {
        auto close = std::make_shared<IoRequest>(Major::Close, file, 0, 0);
        file->device().dispatch(close);
    });
    file->device().dispatch(cleanup);
}

// --- plug and play --------------------------------------------------------

std::uint32_t Host::add_group(std::vector<NodeSpec> nodes, std::function<void()> on_removed,
                              std::function<bool()> remover) {
    std::lock_guard lock(mutex_);
    // The names are checked against the existing ones before anything is entered, so a clash
    // leaves the tables unchanged. The result 0 stands for failure, as it means no group in the
    // lookups below.
    for (const NodeSpec& n : nodes) {
        for (const auto& l : n.links)
            if (links_.count(lower(l.dos_name))) return 0;
        for (const auto& i : n.interfaces)
            if (interfaces_.count(lower(i.path))) return 0;
    }
    std::uint32_t gid = next_group_++;
    Group group;
    group.on_removed = std::move(on_removed);
    group.remover = std::move(remover);
    for (NodeSpec& n : nodes) {
        for (const auto& l : n.links) links_[lower(l.dos_name)] = l.device;
        for (const auto& i : n.interfaces) interfaces_[lower(i.path)] = i.device;
        // Moved as the last step of the round, since the loops above still read the node's links
        // and interfaces.
        group.nodes.push_back({next_node_++, std::move(n)});
    }
    for (const Node& node : group.nodes)
        for (const auto& i : node.spec.interfaces)
            for (const Registration& reg : registrations_)
                if (reg.kind == wire::kNotifyDeviceInterface &&
                    hears_class(reg.interface_class, i.interface_class))
                    send_notice_locked(reg, kDbtDeviceArrival, false, i.interface_class, i.path,
                                       nullptr);
    groups_[gid] = std::move(group);
    return gid;
}

std::uint32_t Host::group_of_node(std::uint32_t node_id) {
    std::lock_guard lock(mutex_);
    for (const auto& [gid, g] : groups_)
        for (const Node& n : g.nodes)
            if (n.id == node_id) return gid;
    return 0;
}

std::uint32_t Host::group_of_device_locked(const Device* device) const {
    for (const auto& [gid, g] : groups_)
        for (const Node& n : g.nodes) {
            for (const auto& i : n.spec.interfaces)
                if (i.device.get() == device) return gid;
            for (const auto& l : n.spec.links)
                if (l.device.get() == device) return gid;
        }
    return 0;
}

void Host::send_notice_locked(const Registration& reg, std::uint32_t event, bool wants_reply,
                              const GUID& interface_class, const std::string& path,
                              std::uint32_t* sequence) {
    auto c = reg.connection.lock();
    if (!c) return;
    std::uint32_t seq = next_sequence_++;
    wire::NoticeRecord rec{};
    rec.registration = reg.id;
    rec.event = event;
    rec.wants_reply = wants_reply ? 1 : 0;
    rec.path_length = static_cast<std::uint32_t>(path.size());
    rec.interface_class = interface_class;
    wire::PacketWriter w(Type::Notice, seq);
    w.record(rec).bytes(path.data(), path.size());
    // Entered before the notice is sent, so the reply has an entry to find. Callers hold mutex_,
    // and handle_notice_packet needs it as well, so no reply is handled before the caller lets go.
    if (wants_reply) notice_waits_[seq] = {c, false, 0};
    // Left untouched when the connection is gone, so remove_group, which starts from 0, does not
    // wait for a client that cannot answer.
    if (sequence) *sequence = seq;
    send(c, w.finish());
}

bool Host::remove_group(std::uint32_t gid, bool query) {
    std::unique_lock lock(mutex_);
    auto g = groups_.find(gid);
    if (g == groups_.end()) return false;
    // Copies, because the lock is released twice further down and registrations may come or go
    // meanwhile. The same clients that were asked are later told how it ended.
    std::vector<Registration> handle_regs;
    for (const Registration& reg : registrations_)
        if (reg.kind == wire::kNotifyHandle && reg.group == gid) handle_regs.push_back(reg);
    if (query) {
        std::vector<std::uint32_t> asked;
        for (const Registration& reg : handle_regs) {
            std::uint32_t seq = 0;
            send_notice_locked(reg, kDbtDeviceQueryRemove, true, GUID{}, "", &seq);
            if (seq) asked.push_back(seq);
        }
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(query_timeout_ms_);
        auto all_answered = [&] {
            return std::all_of(asked.begin(), asked.end(),
                               [&](std::uint32_t s) { return notice_waits_[s].answered; });
        };
        // Waiting releases mutex_, which lets the request thread take in the replies. Called on
        // that thread, a query would sit out its whole timeout, because nobody would be reading
        // them.
        notice_cv_.wait_until(lock, deadline, all_answered);
        bool vetoed = false;
        for (std::uint32_t s : asked) {
            // A denial counts when it arrived in time; a client that has not answered by the
            // deadline does not stop the removal. The entries are erased either way, so a late
            // reply is ignored.
            if (notice_waits_[s].answered && notice_waits_[s].result == kBroadcastQueryDeny)
                vetoed = true;
            notice_waits_.erase(s);
        }
        if (vetoed) {
            for (const Registration& reg : handle_regs)
                send_notice_locked(reg, kDbtDeviceQueryRemoveFailed, false, GUID{}, "", nullptr);
            return false;
        }
        for (const Registration& reg : handle_regs)
            send_notice_locked(reg, kDbtDeviceRemovePending, false, GUID{}, "", nullptr);
    }
    Group group = std::move(g->second);
    groups_.erase(g);
    std::vector<std::shared_ptr<Device>> devices;
    for (const Node& n : group.nodes) {
        for (const auto& l : n.spec.links) {
            links_.erase(lower(l.dos_name));
            devices.push_back(l.device);
        }
        for (const auto& i : n.spec.interfaces) {
            interfaces_.erase(lower(i.path));
            devices.push_back(i.device);
        }
    }
    // A device with one link and one interface is in the list twice. Sorting brings equal pointers
    // together so that unique can drop the second, and on_removed is called once for it.
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    // Marked while mutex_ is still held and before on_removed runs, so new requests are already
    // failing by the time the device starts to wind down what it holds.
    for (auto& d : devices) d->mark_removed();
    // Released for the callbacks, since a device that completes its pending requests, or a
    // callback that calls the host again, may need mutex_.
    lock.unlock();
    for (auto& d : devices) d->on_removed();
    if (group.on_removed) group.on_removed();
    lock.lock();
    for (const Registration& reg : handle_regs)
        send_notice_locked(reg, kDbtDeviceRemoveComplete, false, GUID{}, "", nullptr);
    for (const Node& node : group.nodes)
        for (const auto& i : node.spec.interfaces)
            for (const Registration& reg : registrations_)
                if (reg.kind == wire::kNotifyDeviceInterface &&
                    hears_class(reg.interface_class, i.interface_class))
                    send_notice_locked(reg, kDbtDeviceRemoveComplete, false, i.interface_class,
                                       i.path, nullptr);
    // Handle registrations of a removed device hear nothing more.
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [gid](const Registration& r) {
                                            return r.kind == wire::kNotifyHandle && r.group == gid;
                                        }),
                         registrations_.end());
    return true;
}

void Host::handle_notice_packet(const ConnectionPtr& c, const wire::Header& h,
                                wire::PacketReader& r) {
    Type type = static_cast<Type>(h.type);
    // Packets that do not parse are ignored here and not answered with a disconnect: disconnect
    // takes mutex_ for a notice connection, and this function already holds it.
    std::lock_guard lock(mutex_);
    if (type == Type::NotifyRegister) {
        wire::NotifyRegisterRecord rec{};
        if (!r.record(rec) || r.left() != 0) return;
        Registration reg{c, rec.registration, rec.kind, 0, rec.interface_class};
        if (rec.kind == wire::kNotifyHandle) {
            auto f = files_.find(rec.file_id);
            // A handle whose device is gone has nothing to hear about.
            if (f == files_.end()) return;
            // The file id is turned into its group once, at registration. From then on the notices
            // depend on the group and not on the file staying open.
            reg.group = group_of_device_locked(&f->second.file->device());
            if (reg.group == 0) return;
        } else if (rec.kind != wire::kNotifyDeviceInterface) {
            return;
        }
        registrations_.push_back(reg);
    } else if (type == Type::NotifyUnregister) {
        wire::NotifyUnregisterRecord rec{};
        if (!r.record(rec)) return;
        registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                            [&](const Registration& reg) {
                                                return reg.connection.lock() == c &&
                                                       reg.id == rec.registration;
                                            }),
                             registrations_.end());
    } else {
        wire::NoticeReplyRecord rec{};
        if (!r.record(rec)) return;
        auto it = notice_waits_.find(h.id);
        // A reply counts when it comes from the connection that was asked, so one client cannot
        // answer for another. A wait that remove_group has already given up is no longer found.
        if (it == notice_waits_.end() || it->second.connection.lock() != c) return;
        it->second.answered = true;
        it->second.result = rec.result;
        notice_cv_.notify_all();
    }
}

// --- steering -------------------------------------------------------------

void Host::add_control(const std::string& verb, ControlHandler handler, ControlQuick quick) {
    std::lock_guard lock(mutex_);
    // Registering a verb again replaces its handler. The verbs host and pnp are answered in
    // run_control before this table is consulted, so a handler stored under those names is not
    // reached.
    controls_[verb] = Control{std::move(handler), std::move(quick)};
}

// Runs commands one after another on their own thread, so that a slow one, such as a removal
// waiting for replies, does not stop the request thread. Jobs still queued when the host stops are
// not run.
void Host::control_loop() {
    for (;;) {
        ControlJob job;
        {
            std::unique_lock lock(mutex_);
            control_cv_.wait(lock, [&] { return stopping_.load() || !control_jobs_.empty(); });
            if (stopping_.load()) return;
            job = std::move(control_jobs_.front());
            control_jobs_.pop_front();
            // Set under the same lock that takes the job off the queue. Otherwise on_packet could
            // find an empty queue with nothing running and let a quick command slip in ahead of
            // this one.
            control_running_ = true;
        }
        const std::vector<std::uint8_t> reply = control_reply(run_control(job.args));
        {
            std::lock_guard lock(mutex_);
            // Cleared before the reply is sent, so a client that sends its next command right
            // after reading the reply can already have it answered at once.
            control_running_ = false;
        }
        send(job.connection, reply);
    }
}

std::vector<std::uint8_t> Host::control_reply(const ControlReply& reply) {
    wire::ControlReplyRecord rec{reply.error, static_cast<std::uint32_t>(reply.text.size())};
    wire::PacketWriter w(Type::ControlReply, 0);
    w.record(rec).bytes(reply.text.data(), reply.text.size());
    return w.finish();
}

// Must be called without mutex_, which the built-in commands and the table lookup take. It runs on
// the steering thread, or on the request thread for a quick command, and args must hold at least
// the verb.
ControlReply Host::run_control(const std::vector<std::string>& args) {
    const std::string& verb = args[0];
    if (verb == "host") {
        if (args.size() == 2 && args[1] == "stop") {
            stop();
            return {0, "stopping"};
        }
        if (args.size() == 2 && args[1] == "pid") return {0, std::to_string(getpid())};
        return {ERROR_INVALID_PARAMETER, "usage: host stop|pid"};
    }
    if (verb == "pnp") {
        if (args.size() == 3 && args[1] == "remove") {
            char* end = nullptr;
            unsigned long node = std::strtoul(args[2].c_str(), &end, 10);
            // Trailing text makes the number invalid: for 12x the end pointer stops at the x, the
            // group stays 0 and the command reports that there is no such node.
            std::uint32_t gid =
                end && *end == 0 ? group_of_node(static_cast<std::uint32_t>(node)) : 0;
            if (gid == 0) return {ERROR_NO_SUCH_DEVINST, "no such device node"};
            std::function<bool()> remover;
            {
                std::lock_guard lock(mutex_);
                auto g = groups_.find(gid);
                if (g != groups_.end()) remover = g->second.remover;
            }
            // A group with its own remover is removed through that alone; others go through
            // remove_group with a query. The remover was copied out so that it runs without mutex_
            // and may call remove_group itself.
            if (remover ? !remover() : !remove_group(gid, true))
                return {ERROR_DEVICE_IN_USE, "removal vetoed"};
            return {0, "removed"};
        }
        return {ERROR_INVALID_PARAMETER, "usage: pnp remove <node>"};
    }
    ControlHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = controls_.find(verb);
        if (it != controls_.end()) handler = it->second.handler;
    }
    if (!handler) return {ERROR_INVALID_FUNCTION, "unknown verb '" + verb + "'"};
    // Called through the copy made above, with mutex_ free, so a handler may add or remove groups.
    return handler(args);
}

// --- the program ----------------------------------------------------------

int run_kernel_host(int argc, char** argv, const std::function<void(Host&)>& install) {
    // Stops one short of the end, so that an argument follows whenever the option is found; given
    // twice, the later root wins. The variable has to be set before the session paths are worked
    // out below.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--root") == 0) setenv("MERVANTO_ROOT", argv[i + 1], 1);
    platform::reset_session_root_for_tests();
    std::string lock_path = platform::session_path("khost/khost.lock");
    int lock_fd = platform::open_session_file(lock_path, O_RDWR | O_CREAT);
    if (lock_fd < 0) return 1;
    // The lock is tied to the open descriptor, which is deliberately left open, so it lasts until
    // the process ends. A second host exits with 0, since the service its caller wanted is already
    // there.
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return 0;  // a host runs already
    {
        Host host;
        if (!host.listen_on(platform::session_path("khost/khost.sock"))) {
            std::perror("mvkhost: cannot listen");
            return 1;
        }
        // Clients may connect as soon as the socket listens, but they wait in its backlog until
        // run accepts them. By then install has finished, so they do not meet a half-equipped
        // host.
        install(host);
        host.run();
        // Devices may still have threads running: leave without running
        // destructors under them.
        std::fflush(nullptr);
        _exit(0);
    }
}

}  // namespace mv::khost
