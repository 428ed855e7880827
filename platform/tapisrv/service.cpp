// The service's connections, worker threads and request loop.
#include "platform/tapisrv/service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/peer_check.h"
#include "platform/core/session_root.h"
#include "platform/tapisrv/handlers.h"
#include "platform/ui/message_box.h"

namespace mv::tapisrv {
namespace {

// Set by the constructor and cleared by the destructor. The program never destroys its Service, so
// the pointer stays valid for provider threads until the process exits.
Service* g_service = nullptr;

// A connection's requests served at once; its reader waits beyond that.
constexpr int kMaxInFlight = 32;
// Packets queued for a connection that does not read: beyond this it is
// taken for dead.
constexpr std::size_t kMaxQueued = 20000;

}  // namespace

Service* current_service() {
    return g_service;
}

// --- connections ------------------------------------------------------------

Connection::Connection(int fd, DWORD pid) : fd_(fd), pid_(pid) {
    // Started in the body, when every member the loop uses is already initialised.
    writer_ = std::thread([this] { writer_loop(); });
}

Connection::~Connection() {
    // The order matters: close wakes the writer, the join waits for it, and only then is the
    // descriptor released, so the writer cannot send on a number that has been reused.
    close();
    if (writer_.joinable()) writer_.join();
    ::close(fd_);
}

// The caller holds mutex_. Packets for a dead connection are dropped silently.
void Connection::queue_locked(std::vector<std::uint8_t> packet) {
    if (!alive_) return;
    out_.push_back(std::move(packet));
    if (out_.size() > kMaxQueued) {
        alive_ = false;
        // Shutting the socket down wakes a reader blocked in recv while the descriptor number
        // stays taken. close() cannot be used here, as it locks mutex_ itself.
        shutdown(fd_, SHUT_RDWR);
    }
    changed_.notify_all();
}

void Connection::send_message(std::vector<std::uint8_t> packet) {
    std::lock_guard lock(mutex_);
    if (in_flight_ > 0)
        held_.push_back(std::move(packet));
    else
        queue_locked(std::move(packet));
}

void Connection::begin_request() {
    std::lock_guard lock(mutex_);
    ++in_flight_;
}

// The reply is queued before any held message, so the application learns a request's result before
// messages about it. With two requests in flight, a message raised during the first waits until
// the second has ended too.
void Connection::end_request(std::vector<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    queue_locked(std::move(reply));
    if (--in_flight_ == 0) {
        for (auto& p : held_) queue_locked(std::move(p));
        held_.clear();
    }
    // Wakes the reader in wait_below and the cleanup in wait_idle, even when nothing new was
    // queued.
    changed_.notify_all();
}

bool Connection::wait_below(int limit) {
    std::unique_lock lock(mutex_);
    // A dead connection also ends the wait, and the return value tells the reader to stop.
    changed_.wait(lock, [&] { return in_flight_ < limit || !alive_; });
    return alive_;
}

void Connection::wait_idle() {
    std::unique_lock lock(mutex_);
    // Does not look at alive_: requests of a dead connection still run to their end_request, and
    // the cleanup has to wait for them.
    changed_.wait(lock, [&] { return in_flight_ == 0; });
}

void Connection::close() {
    alive_ = false;
    shutdown(fd_, SHUT_RDWR);
    // Taking the mutex after clearing alive_ avoids a lost wake-up: a thread that has just tested
    // its condition is really waiting by the time it is notified.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void Connection::writer_loop() {
    for (;;) {
        std::vector<std::uint8_t> p;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !out_.empty() || !alive_; });
            // Packets still queued are discarded once the connection is dead.
            if (!alive_) return;
            p = std::move(out_.front());
            out_.pop_front();
        }
        // The lock is released here, so a send that blocks on a slow application does not hold up
        // the threads that queue packets.
        for (;;) {
            // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would end
            // the whole service.
            const ssize_t n = ::send(fd_, p.data(), p.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n != static_cast<ssize_t>(p.size())) close();
            break;
        }
    }
}

// --- workers ----------------------------------------------------------------

WorkerPool::WorkerPool(std::size_t max_threads) : max_(max_threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.detach();
}

void WorkerPool::run(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Idle threads are compared with queued tasks, not with zero, because a thread that was
    // notified but has not woken yet still counts as idle. With one idle thread and two tasks
    // queued, 1 < 2 starts another thread. At the maximum, tasks wait in the queue.
    if (idle_ < tasks_.size() && threads_.size() < max_)
        threads_.emplace_back([this] { loop(); });
    else
        ready_.notify_one();
}

void WorkerPool::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        // Returns at once if a task is already queued, so work that arrived while every thread was
        // busy is picked up without a notification.
        ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (stopping_) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Tasks run unlocked: they may take long, and others must be able to queue and start
        // meanwhile.
        lock.unlock();
        task();
        lock.lock();
    }
}

// --- the service ------------------------------------------------------------

Service::Service() {
    g_service = this;
}

Service::~Service() {
    g_service = nullptr;
}

// Called in places with the service's mutex held, so it must not lock it. Text beyond 1023
// characters is cut.
void Service::log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "%s tapisrv: %s\n", stamp, line);
    std::fflush(stderr);
}

// The caller holds mutex. One counter serves all the handle tables, so a number in use as one kind
// is never given out as another. After 0xFFFFFFFF the counter restarts at 0x00010000, and the loop
// steps over handles still in use.
DWORD Service::new_handle_locked() {
    for (;;) {
        const DWORD h = next_handle++;
        if (next_handle == 0) next_handle = 0x00010000u;
        if (h != 0 && !line_apps.count(h) && !phone_apps.count(h) && !line_opens.count(h) &&
            !phone_opens.count(h) && !calls.count(h) && !call_handles.count(h))
            return h;
    }
}

DRV_REQUESTID Service::new_request_id_locked() {
    for (;;) {
        const DRV_REQUESTID id = next_request++;
        // Ids stay between 1 and 0x7FFFFFFF because run_async returns them as a LONG, where a
        // negative value means an error and 0 is no id.
        if (next_request > 0x7FFFFFFFu) next_request = 1;
        if (id != 0 && !pending.count(id)) return id;
    }
}

bool Service::run(const std::string& path) {
    socket_path = path;
    // bind fails if the file exists, and a killed service leaves its socket behind. The lock taken
    // in run_telephony_service keeps this from removing a running service's socket.
    unlink(path.c_str());
    // SOCK_SEQPACKET keeps packet borders, so one recv yields exactly one request.
    const int listen_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The mask makes bind create the socket with mode 0600 at most, leaving no moment when others
    // could connect. It applies to the whole process, so it is put back at once.
    const mode_t old_mask = umask(0177);
    const bool bound = bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old_mask);
    if (!bound || listen(listen_fd, 64) != 0) {
        ::close(listen_fd);
        return false;
    }
    // The service shows nothing: a box a provider opens here is logged and
    // answered with its default button.
    mv::ui::set_boxes_logged_only([this](const std::string& caption, const std::string& text) {
        log("a provider's message box (\"%s\"): %s", caption.c_str(), text.c_str());
    });
    log("serving %s", path.c_str());
    accept_loop(listen_fd);
    ::close(listen_fd);
    return true;
}

void Service::accept_loop(int listen_fd) {
    struct stat st {};
    stat(socket_path.c_str(), &st);
    const ino_t inode = st.st_ino;
    while (!stopping) {
        pollfd p{listen_fd, POLLIN, 0};
        // The 200 ms limit lets the loop notice stopping and a vanished socket even when nobody
        // connects.
        const int r = poll(&p, 1, 200);
        if (r > 0) {
            const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (!platform::socket_peer_allowed(fd) ||
                getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
                log("refused a peer of another user");
                ::close(fd);
                continue;
            }
            // Shared by the connections table, the reader thread and each queued request; the last
            // one to let go destroys it.
            auto conn = std::make_shared<Connection>(fd, static_cast<DWORD>(cred.pid));
            {
                std::lock_guard lock(mutex);
                connections.insert(conn);
            }
            std::thread([this, conn] { reader_loop(conn); }).detach();
        }
        // The service belongs to the session whose root holds its socket:
        // when the socket is gone or replaced, the session is over.
        struct stat now {};
        if (stat(socket_path.c_str(), &now) != 0 || now.st_ino != inode) stopping = true;
    }
}

void Service::reader_loop(ConnectionPtr conn) {
    std::vector<std::uint8_t> buffer(wire::kMaxPacket);
    while (conn->alive()) {
        // With MSG_TRUNC recv returns the packet's real length even if it did not fit, which is
        // how the test below finds oversized packets. Zero means the peer has closed.
        const ssize_t n = recv(conn->fd(), buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) break;
        std::vector<std::uint8_t> packet(buffer.begin(), buffer.begin() + n);
        wire::Reader probe(packet.data(), packet.size());
        if (!probe.ok() || probe.header().kind != static_cast<std::uint16_t>(wire::Kind::Request))
            break;
        // At 32 requests in flight the reader stops receiving, so a flooding application blocks on
        // its own socket and does not fill the pool's queue.
        if (!conn->wait_below(kMaxInFlight)) break;
        // Counted here and not in the worker, so that requests still waiting in the pool also hold
        // back messages and delay the cleanup. Each one is balanced by end_request in serve.
        conn->begin_request();
        pool.run([this, conn, packet = std::move(packet)] { serve(conn, packet); });
    }
    conn->close();
    // Queued after the last request of this connection; wait_idle in the cleanup then covers those
    // still running.
    pool.run([this, conn] { cleanup_connection(conn); });
}

void Service::serve(const ConnectionPtr& conn, const std::vector<std::uint8_t>& packet) {
    wire::Reader in(packet.data(), packet.size());
    const auto fn = static_cast<wire::Fn>(in.u32());
    wire::Writer out(wire::Kind::Reply, 0);
    Request r{*this, conn, in, out};
    LONG result = dispatch(fn, r);
    // The handlers write to a separate writer because the result, known only after dispatch, must
    // come first in the reply. The id from the request's header lets the application match the
    // two.
    wire::Writer reply(wire::Kind::Reply, in.header().id);
    reply.i32(result).append(out);
    conn->end_request(reply.packet());
}

void Service::cleanup_connection(const ConnectionPtr& conn) {
    // Requests still being served finish first, so that nothing they make
    // is left behind.
    conn->wait_idle();
    std::vector<HLINEAPP> line_list;
    std::vector<HPHONEAPP> phone_list;
    {
        // The handles are copied out first, so that the shutdowns below run without the mutex.
        std::lock_guard lock(mutex);
        for (auto& [h, a] : line_apps)
            if (a.conn == conn) line_list.push_back(h);
        for (auto& [h, a] : phone_apps)
            if (a.conn == conn) phone_list.push_back(h);
    }
    if (!line_list.empty() || !phone_list.empty())
        log("an application (process %u) went away: cleaning up", conn->pid());
    for (HLINEAPP h : line_list) shutdown_line_app(h);
    for (HPHONEAPP h : phone_list) shutdown_phone_app(h);
    std::lock_guard lock(mutex);
    // Requests stay in pending because their providers may still complete them. A null connection
    // means there is no application left to tell.
    for (auto& [id, p] : pending)
        if (p.conn == conn) p.conn.reset();
    connections.erase(conn);
}

// --- look-ups ---------------------------------------------------------------

LineDevice* Service::line_device(DWORD id) {
    // A device id is simply its index in the table.
    return id < lines.size() ? lines[id].get() : nullptr;
}

PhoneDevice* Service::phone_device(DWORD id) {
    return id < phones.size() ? phones[id].get() : nullptr;
}

// A handle that belongs to another connection is treated like an unknown one. The pointer may be
// used only while mutex is held.
LineApp* Service::line_app(const ConnectionPtr& conn, HLINEAPP h) {
    auto it = line_apps.find(h);
    return it != line_apps.end() && it->second.conn == conn ? &it->second : nullptr;
}

PhoneApp* Service::phone_app(const ConnectionPtr& conn, HPHONEAPP h) {
    auto it = phone_apps.find(h);
    return it != phone_apps.end() && it->second.conn == conn ? &it->second : nullptr;
}

LineOpen* Service::line_open(const ConnectionPtr& conn, HLINE h) {
    auto it = line_opens.find(h);
    if (it == line_opens.end()) return nullptr;
    // An open line stores no connection of its own; ownership is proved through its application.
    return line_app(conn, it->second.app) ? &it->second : nullptr;
}

PhoneOpen* Service::phone_open(const ConnectionPtr& conn, HPHONE h) {
    auto it = phone_opens.find(h);
    if (it == phone_opens.end()) return nullptr;
    return phone_app(conn, it->second.app) ? &it->second : nullptr;
}

CallHandle* Service::call_handle(const ConnectionPtr& conn, HCALL h) {
    auto it = call_handles.find(h);
    if (it == call_handles.end()) return nullptr;
    // Walks the whole chain from call handle to open line to application to connection, so a break
    // at any step makes the handle invalid.
    return line_open(conn, it->second.open) ? &it->second : nullptr;
}

Call* Service::call_of(const CallHandle& ch) {
    // Ownership is not checked again here, as ch comes from call_handle. The result can be null
    // even so, when the call is no longer in the table.
    auto it = calls.find(ch.call);
    return it != calls.end() ? &it->second : nullptr;
}

// --- the program ------------------------------------------------------------

int run_telephony_service(int argc, char** argv) {
    // A --root without a value after it is ignored, and if it is given twice the last one counts.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--root") == 0) setenv("MERVANTO_ROOT", argv[i + 1], 1);
    platform::reset_session_root_for_tests();
    const std::string lock_path = platform::session_path("tapi/tapisrv.lock");
    // The descriptor stays open on purpose: the lock lasts as long as the process, and the kernel
    // drops it even after a kill, so a leftover lock file does not block the next start.
    const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return 1;
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return 0;  // a service runs already
    auto* service = new Service;  // providers' threads may outlive the loop: never destroyed
    if (!service->run(platform::session_path("tapi/tapisrv.sock"))) {
        std::perror("mvtapisrv: cannot listen");
        return 1;
    }
    service->log("the session is over: stopping");
    // _exit skips both stdio flushing and static destructors, so output is flushed by hand first.
    // Skipping the destructors matters because detached workers and provider threads may still be
    // running.
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace mv::tapisrv
