/*
 * Carries device requests from the calling threads to the host over a socket per open file and
 * brings the answers back. issue() files a request in pending_ under a fresh id, sends it and, if
 * it is synchronous, sleeps. One I/O thread per process reads the sockets; on_packet() takes the
 * request out by its id and finish() hands over the results. A file has to be entered with
 * register_file() before replies can reach it, and it stays entered until the close reply or the
 * end of the connection. mutex_ guards one file's requests, the completion mutex the results that
 * waiters look at.
 */
#include "platform/devio/device_file.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/devio/event_signal.h"
#include "platform/kernelhost/khost_client.h"

namespace mv::platform::devio {
namespace {

// The process's I/O thread and the files it reads. A child made by fork
// gets a state of its own (the parent's thread does not exist there).
struct ProcessIo {
    // Compared with getpid() to notice a fork: in the child the copied state still carries the
    // parent's pid.
    pid_t pid = getpid();
    std::mutex mutex;  // files, started
    // Keyed by socket descriptor. The shared_ptr keeps a file alive while its socket is being
    // read, even when its handles are gone.
    std::unordered_map<int, std::shared_ptr<DeviceFile>> files;
    bool started = false;
    int epoll_fd = -1;
    int wake_fd = -1;

    // Held by the I/O thread while it handles packets. At process exit it is
    // taken for good, so that the thread never touches what exit destroys.
    std::mutex work_mutex;

    std::mutex start_mutex;  // running
    std::condition_variable start_cv;
    bool running = false;

    // Guards the results of overlapped requests, not the file map: finish() writes them under it
    // and wait_for_completion() tests its condition under it.
    std::mutex done_mutex;
    std::condition_variable done_cv;

    // Called with `mutex` held, which makes the test of `started` enough to start one thread only.
    void start_locked() {
        if (started) return;
        started = true;
        epoll_fd = epoll_create1(EPOLL_CLOEXEC);
        wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Runs for the rest of the process; it holds nothing a process exit
        // would wait for. The caller waits until it is up: a fork made while
        // a thread is still starting can leave the child an allocator lock
        // that nobody will ever release.
        std::thread([this] { loop(); }).detach();
        // The new thread sets `running` before it first takes `mutex`, which the caller still
        // holds here; taking it earlier would deadlock the two.
        std::unique_lock lock(start_mutex);
        start_cv.wait(lock, [this] { return running; });
    }

    void loop() {
        std::vector<std::uint8_t> buffer(wire::kMaxPacket);
        {
            std::lock_guard lock(start_mutex);
            running = true;
        }
        start_cv.notify_all();
        epoll_event events[32];
        for (;;) {
            int n = epoll_wait(epoll_fd, events, 32, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::lock_guard work(work_mutex);
            for (int i = 0; i < n; ++i) {
                std::shared_ptr<DeviceFile> file;
                {
                    std::lock_guard lock(mutex);
                    // A file can be unregistered between epoll_wait and this lookup; its event
                    // then finds no entry and is skipped.
                    auto it = files.find(events[i].data.fd);
                    if (it != files.end()) file = it->second;
                }
                if (!file) continue;
                // At most 64 reads for one file per round, so that a busy device does not starve
                // the others. The epoll entry is level-triggered, so packets left over are
                // reported again by the next epoll_wait.
                for (int k = 0; k < 64; ++k) {
                    // MSG_TRUNC makes recv return the packet's real length, so a packet larger
                    // than the buffer shows as got > buffer.size(). It is handled like a closed or
                    // failed socket, since its tail is lost.
                    ssize_t got =
                        recv(file->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                    if (got <= 0 || static_cast<size_t>(got) > buffer.size()) {
                        file->on_connection_end();
                        break;
                    }
                    file->on_packet(buffer.data(), static_cast<size_t>(got));
                    // The close reply takes the file away.
                    std::lock_guard lock(mutex);
                    // After unregister_file() the descriptor is closed and its number may be
                    // reused, so no further recv may be made on it.
                    if (!files.count(events[i].data.fd)) break;
                }
            }
        }
    }
};

std::atomic<ProcessIo*> g_io{nullptr};

void stop_io_at_exit() {
    ProcessIo* current = g_io.load(std::memory_order_acquire);
    // A child that never made its own state must not lock the parent's copy: it may have been
    // copied in the locked state, with no thread there to release it.
    if (current && current->pid == getpid()) current->work_mutex.lock();  // never released
}

ProcessIo& io() {
    ProcessIo* current = g_io.load(std::memory_order_acquire);
    if (current && current->pid == getpid()) return *current;
    // First use, or first use in a child made by fork: the old state (if
    // any) is the parent's and stays untouched.
    auto* fresh = new ProcessIo;
    // Two threads may get here together. One installs its state; the other deletes its own, which
    // has no thread yet, and uses the winner's.
    if (g_io.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
        // Once is enough across forks too: a child inherits both the exit handler and the flag
        // that says it is registered.
        static std::once_flag once;
        std::call_once(once, [] { std::atexit(stop_io_at_exit); });
        return *fresh;
    }
    delete fresh;
    return *g_io.load(std::memory_order_acquire);
}

// Cancels the requests a thread still has pending when it ends.
struct ThreadEndGuard {
    // Set by issue() for an asynchronous request, so threads that never made one end without
    // calling open_files(), which would create the I/O state.
    bool armed = false;
    ~ThreadEndGuard() {
        if (!armed) return;
        DWORD tid = GetCurrentThreadId();
        for (auto& f : open_files()) f->cancel_thread(tid);
    }
};
thread_local ThreadEndGuard t_thread_end;

}  // namespace

void register_file(const std::shared_ptr<DeviceFile>& file) {
    ProcessIo& p = io();
    std::lock_guard lock(p.mutex);
    p.start_locked();
    // The map and the epoll set change under one lock, so the I/O thread does not look up a
    // descriptor that is only half entered.
    p.files[file->fd()] = file;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = file->fd();
    epoll_ctl(p.epoll_fd, EPOLL_CTL_ADD, file->fd(), &ev);
}

void unregister_file(int fd) {
    ProcessIo& p = io();
    std::shared_ptr<DeviceFile> keep;  // released after the lock
    {
        std::lock_guard lock(p.mutex);
        auto it = p.files.find(fd);
        // Makes a second call for the same file harmless: the socket is closed only by the call
        // that removed the entry.
        if (it == p.files.end()) return;
        keep = it->second;
        p.files.erase(it);
        epoll_ctl(p.epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    }
    // Closed last, once the number has left both the map and the epoll set; otherwise a new socket
    // given the same number could collide with the old entry.
    khost::close_host_socket(fd);
}

// Returns a copy, so callers can use the files without the map lock and a file removed meanwhile
// stays alive for them.
std::vector<std::shared_ptr<DeviceFile>> open_files() {
    ProcessIo& p = io();
    std::lock_guard lock(p.mutex);
    std::vector<std::shared_ptr<DeviceFile>> out;
    for (auto& [fd, f] : p.files) out.push_back(f);
    return out;
}

// `done` runs with the completion mutex held, so it must not take that mutex itself.
void wait_for_completion(const std::function<bool()>& done) {
    ProcessIo& p = io();
    std::unique_lock lock(p.done_mutex);
    p.done_cv.wait(lock, done);
}

// Needs no lock because finish() changed the results under the completion mutex: a waiter either
// saw them in its test or is already asleep and gets this wake-up.
void notify_completion() {
    io().done_cv.notify_all();
}

std::mutex& completion_mutex() {
    return io().done_mutex;
}

DeviceFile::DeviceFile(int fd, std::uint64_t file_id, DWORD flags, DWORD access)
    : fd_(fd), file_id_(file_id), flags_(flags), access_(access), owner_(getpid()) {}

DeviceFile::~DeviceFile() = default;

NTSTATUS DeviceFile::issue(const std::shared_ptr<Pending>& p, wire::Type type,
                           const std::vector<std::uint8_t>& body, std::uint32_t* id_out) {
    if (!usable()) return STATUS_INVALID_HANDLE;
    if (!p->synchronous) t_thread_end.armed = true;
    std::uint32_t id;
    {
        std::lock_guard lock(mutex_);
        if (closing_ || ended_) return ended_ ? STATUS_DEVICE_NOT_CONNECTED : STATUS_INVALID_HANDLE;
        // Id 0 is kept for packets that belong to no request (Bind, Unbind, Close, all sent with
        // 0). After the counter wraps, ids still pending are skipped as well, so a reply cannot
        // reach the wrong request.
        do {
            id = next_id_++;
        } while (id == 0 || pending_.count(id));
        // Entered before the packet is sent, because the reply may arrive on the I/O thread before
        // send_packet() returns here.
        pending_[id] = p;
    }
    if (id_out) *id_out = id;
    if (p->overlapped) {
        p->overlapped->InternalHigh = 0;
        std::atomic_ref<ULONG_PTR>(p->overlapped->Internal)
            .store(static_cast<std::uint32_t>(STATUS_PENDING), std::memory_order_release);
    }
    // The handle is signalled again when this (or a later) request completes.
    signalled_.store(false, std::memory_order_release);
    if (p->event) reset_event(p->event);
    wire::PacketWriter w(type, id);
    w.bytes(body.data(), body.size());
    if (!khost::send_packet(fd_, w.finish())) {
        {
            std::lock_guard lock(mutex_);
            pending_.erase(id);
        }
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    // An asynchronous caller is told STATUS_PENDING even if the reply has been handled already; it
    // finds the result in its OVERLAPPED.
    if (!p->synchronous) return STATUS_PENDING;
    std::unique_lock lock(mutex_);
    // Only finish() sets done, and replies are delivered by the I/O thread, so a synchronous
    // request issued on that thread would wait for itself.
    cv_.wait(lock, [&] { return p->done; });
    return p->status;
}

// A thread_id of 0 selects the asynchronous requests of all threads. Nothing is completed here:
// the requests stay in pending_ until the host answers, and the ids are collected first so that no
// packet is sent under the lock.
void DeviceFile::cancel_thread(DWORD thread_id) {
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard lock(mutex_);
        if (closing_ || ended_) return;
        for (auto& [id, p] : pending_)
            if (!p->synchronous && (thread_id == 0 || p->thread_id == thread_id)) ids.push_back(id);
    }
    for (std::uint32_t id : ids) {
        wire::PacketWriter w(wire::Type::Cancel, id);
        khost::send_packet(fd_, w.finish());
    }
}

// Returns false when the device answered STATUS_PENDING, which means that no result is to be
// delivered; otherwise status and information hold the final result.
bool DeviceFile::apply_vxd_reply(Pending& p, NTSTATUS* status, ULONG_PTR* information,
                                 const std::uint8_t* data, size_t data_size) {
    if (!NT_SUCCESS(*status)) return true;  // it never reached the device
    vxd_wire::ReplyRecord reply{};
    if (data_size < sizeof reply) {
        *status = STATUS_INVALID_DEVICE_REQUEST;
        *information = 0;
        return true;
    }
    std::memcpy(&reply, data, sizeof reply);
    if (reply.status == static_cast<std::int32_t>(STATUS_PENDING)) return false;
    // The copy is bounded by what the reply claims, what really arrived and what the caller can
    // hold: 100 claimed, 60 arrived and room for 40 gives 40.
    size_t n = std::min<size_t>({reply.data_length, data_size - sizeof reply, p.vxd_buffer_size});
    if (p.vxd_buffer && n) std::memcpy(p.vxd_buffer, data + sizeof reply, n);
    // Words 0, 1, 3 and 4 go back to a caller still waiting in the call; word 2 keeps its value,
    // and an asynchronous request's block is not written.
    if (p.synchronous && p.vxd_block)
        for (int i = 0; i < 5; ++i)
            if (i != 2) p.vxd_block->word[i] = reply.word[i];
    *status = reply.status;
    *information = reply.information;
    return true;
}

// The callers take the request out of pending_ first, so two of them cannot finish it twice.
void DeviceFile::finish(const std::shared_ptr<Pending>& p, NTSTATUS status, ULONG_PTR information,
                        const std::uint8_t* data, size_t data_size) {
    if (p->kind == Pending::Kind::VxdCall) {
        bool completes = apply_vxd_reply(*p, &status, &information, data, data_size);
        // The reply's data has been copied above, so the general output copy below must find
        // nothing.
        data_size = 0;
        if (!completes) {
            // The device keeps it for good: the caller's memory is left alone
            // (only a caller waiting in the call is let go).
            if (!p->synchronous) return;
            status = STATUS_CANCELLED;
            information = 0;
        }
    }
    {
        // GetOverlappedResult looks under the same lock: a caller it lets go
        // finds the data, the event set and the completion routine queued.
        std::lock_guard done(completion_mutex());
        if (p->output && data_size)
            std::memcpy(p->output, data, std::min<size_t>(data_size, p->output_size));
        // InternalHigh is written before the release store to Internal, so a thread that reads the
        // final status also sees the byte count. The status goes through uint32_t so that a
        // negative value is not sign-extended: 0xC0000120 stays 0x00000000C0000120 in 64 bits.
        if (OVERLAPPED* ov = p->overlapped) {
            ov->InternalHigh = information;
            std::atomic_ref<ULONG_PTR>(ov->Internal)
                .store(static_cast<std::uint32_t>(status), std::memory_order_release);
        }
        if (p->kind != Pending::Kind::Duplicate) signalled_.store(true, std::memory_order_release);
        if (p->event) set_event(p->event);
        if (p->routine) {
            auto routine = p->routine;
            auto* ov = p->overlapped;
            DWORD error = win32_error_from_ntstatus(status);
            DWORD bytes = static_cast<DWORD>(information);
            // The routine is queued to the request's thread rather than run on the I/O thread, and
            // captures plain values, so it does not depend on the Pending record.
            queue_apc(p->thread_id, [routine, error, bytes, ov] { routine(error, bytes, ov); });
        }
    }
    {
        // done is set after all writes to the caller's memory, because a synchronous caller
        // returns from issue() as soon as it sees it and its buffers may then be gone.
        std::lock_guard lock(mutex_);
        p->status = status;
        p->information = information;
        p->done = true;
    }
    // Three kinds of sleepers are woken: synchronous callers in issue(), threads in
    // wait_for_completion() and those sleeping on this file's wake word.
    cv_.notify_all();
    notify_completion();
    mv::platform::wake_word(completed_.ref());
}

void DeviceFile::on_packet(const std::uint8_t* data, size_t size) {
    wire::PacketReader r(data, size);
    wire::Header h{};
    if (!r.header(h)) return;
    // Looking up and removing happen under one lock, so a repeated or late reply finds nothing and
    // is ignored.
    auto take = [&](std::uint32_t id) {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return std::shared_ptr<Pending>();
        auto p = it->second;
        pending_.erase(it);
        return p;
    };
    switch (static_cast<wire::Type>(h.type)) {
        case wire::Type::Complete: {
            wire::CompleteRecord rec{};
            std::optional<std::string_view> bytes;
            if (!r.record(rec) || !(bytes = r.view(rec.data_length))) return;
            if (auto p = take(h.id))
                finish(p, rec.status, static_cast<ULONG_PTR>(rec.information),
                       reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
            return;
        }
        case wire::Type::DuplicateReply: {
            wire::DuplicateReplyRecord rec{};
            if (!r.record(rec)) return;
            if (auto p = take(h.id)) {
                // Stored before finish() sets done under mutex_, so the waiting thread sees the
                // value when it wakes.
                p->duplicate_value = rec.handle_value;
                finish(p, rec.status, 0, nullptr, 0);
            }
            return;
        }
        case wire::Type::CloseReply:
            // The host has cancelled what it could and sent those
            // completions first; whatever is left completes here.
            finish_all_locally(STATUS_CANCELLED);
            unregister_file(fd_);
            return;
        default:
            return;
    }
}

void DeviceFile::on_connection_end() {
    bool closing;
    {
        std::lock_guard lock(mutex_);
        // issue() checks ended_ under the same lock in which it enters a request, so none can be
        // added after the remaining ones are swapped out below.
        ended_ = true;
        closing = closing_;
    }
    finish_all_locally(closing ? STATUS_CANCELLED : STATUS_DEVICE_NOT_CONNECTED);
    unregister_file(fd_);
}

void DeviceFile::finish_all_locally(NTSTATUS status) {
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> left;
    {
        std::lock_guard lock(mutex_);
        // Swapped out because finish() takes mutex_ itself and would deadlock if called with it
        // held.
        left.swap(pending_);
    }
    for (auto& [id, p] : left) finish(p, status, 0, nullptr, 0);
}

void DeviceFile::bind(HANDLE handle, bool bound) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ || ended_) return;
    }
    wire::PacketWriter w(bound ? wire::Type::Bind : wire::Type::Unbind, 0);
    w.record(wire::BindRecord{handle, 0});
    khost::send_packet(fd_, w.finish());
}

void DeviceFile::on_handle_closed(HANDLE handle) {
    // The count below decides between the two paths, so the closed handle must no longer be
    // included in it.
    if (!usable()) return;
    // Other handles of this process to the same open keep it.
    if (handle_reference_count(this) > 0) return bind(handle, false);
    begin_close();
}

void DeviceFile::begin_close() {
    std::vector<std::shared_ptr<Pending>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (closing_ || ended_) return;
        // Set once, so a second close does nothing and issue() refuses new requests. Requests of
        // other devices stay pending until the host completes them or its close reply arrives.
        closing_ = true;
        if (virtual_device_) {
            // A virtual device's pending requests are forgotten with its
            // handle: nothing is written into the caller's records later.
            for (auto& [id, p] : pending_)
                if (p->synchronous) waiting.push_back(p);
            pending_.clear();
        }
    }
    for (auto& p : waiting) finish(p, STATUS_CANCELLED, 0, nullptr, 0);
    wire::PacketWriter w(wire::Type::Close, 0);
    // If the packet cannot be sent, no close reply will come, so the file is cleaned up here; with
    // closing_ set, its remaining requests end as STATUS_CANCELLED.
    if (!khost::send_packet(fd_, w.finish())) on_connection_end();
}

// Blocks until the host answers. On failure the last error is set and *target_handle is left
// unchanged.
bool DeviceFile::duplicate_into_process(DWORD target_pid, HANDLE* target_handle) {
    if (!usable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    auto p = std::make_shared<Pending>();
    p->kind = Pending::Kind::Duplicate;
    p->synchronous = true;
    wire::DuplicateRecord rec{target_pid, 0};
    std::vector<std::uint8_t> body(sizeof rec);
    std::memcpy(body.data(), &rec, sizeof rec);
    NTSTATUS status = issue(p, wire::Type::Duplicate, body, nullptr);
    if (!NT_SUCCESS(status)) {
        SetLastError(win32_error_from_ntstatus(status));
        return false;
    }
    *target_handle = p->duplicate_value;
    return true;
}

}  // namespace mv::platform::devio
