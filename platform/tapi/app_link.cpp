#include "platform/tapi/app_link.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/peer_check.h"
#include "platform/core/session_program.h"
#include "platform/core/session_root.h"
#include "platform/tapi/app_state.h"

namespace mv::tapi::app {
namespace {

struct Slot {
    int fd = -1;  // the connection it was sent on
    bool done = false;
    bool taken = false;
    std::vector<std::uint8_t> packet;
};
using SlotPtr = std::shared_ptr<Slot>;

struct Link {
    std::mutex mutex;
    std::condition_variable changed;
    int fd = -1;
    std::string path;              // the socket it is connected to
    std::uint64_t generation = 0;  // counts the connections made
    std::map<std::uint32_t, SlotPtr> slots;
    std::uint32_t next_id = 1;
    std::mutex send_mutex;
    std::vector<std::thread> readers;  // joined when the library goes
};

Link* g_link = new Link;  // freed when the library goes; replaced in a forked child
// The parent's links in a forked child: their locks may be held by threads
// the child does not have, so they are kept, never used again.
Link* g_parents_links[8] = {};

void fresh_after_fork() {
    if (g_link->fd >= 0) close(g_link->fd);
    // The parent's reader threads are not here.
    for (std::thread& t : g_link->readers) t.detach();
    for (Link*& kept : g_parents_links)
        if (!kept) {
            kept = g_link;
            break;
        }
    g_link = new Link;
    reset_apps_after_fork();
}

void install_fork_handler() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, fresh_after_fork); });
}

void reader_loop(Link* link, int fd, std::uint64_t generation) {
    std::vector<std::uint8_t> buffer(wire::kMaxPacket);
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) break;
        wire::Reader in(buffer.data(), static_cast<std::size_t>(n));
        if (!in.ok()) break;
        const auto kind = static_cast<wire::Kind>(in.header().kind);
        if (kind == wire::Kind::Reply) {
            std::unique_lock lock(link->mutex);
            auto it = link->slots.find(in.header().id);
            if (it == link->slots.end()) continue;
            SlotPtr slot = it->second;
            slot->packet.assign(buffer.begin(), buffer.begin() + n);
            slot->done = true;
            link->changed.notify_all();
            // The caller takes its reply before anything after it is read.
            link->changed.wait(lock, [&] { return slot->taken || link->fd != fd; });
        } else if (kind == wire::Kind::Message) {
            wire::Message m;
            if (decode_message(in, &m)) deliver_message(m);
        }
    }
    {
        std::lock_guard lock(link->mutex);
        if (link->fd == fd) link->fd = -1;
        for (auto& [id, slot] : link->slots)
            if (slot->fd == fd) slot->done = true;  // no reply: failed
        link->changed.notify_all();
    }
    close(fd);
    service_lost(generation);
}

// The connection, made when there is none.
int connection(Link* link, bool start) {
    install_fork_handler();
    std::lock_guard lock(link->mutex);
    const std::string path = service_socket_path();
    if (link->fd >= 0 && link->path == path) return link->fd;
    // Another session root than the one connected to (tests give each case
    // its own): the old connection is let go, its reader ends it.
    if (link->fd >= 0) shutdown(link->fd, SHUT_RDWR);
    link->fd = -1;
    int fd = platform::connect_seqpacket(path);
    if (fd < 0 && start) {
        if (!platform::start_detached(service_program(),
                                      platform::session_path("tapi/tapisrv.log")))
            return -1;
        // The service binds its socket within moments of starting; this wait
        // only guards against one that never comes up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((fd = platform::connect_seqpacket(path)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) return -1;
    if (!platform::socket_peer_allowed(fd)) {
        close(fd);
        return -1;
    }
    link->fd = fd;
    link->path = path;
    const std::uint64_t generation = ++link->generation;
    link->readers.emplace_back([link, fd, generation] { reader_loop(link, fd, generation); });
    return fd;
}

}  // namespace

void close_link() {
    Link* link = g_link;
    std::vector<std::thread> readers;
    {
        std::lock_guard lock(link->mutex);
        if (link->fd >= 0) shutdown(link->fd, SHUT_RDWR);
        link->fd = -1;
        link->changed.notify_all();
        readers.swap(link->readers);
    }
    for (std::thread& t : readers)
        if (t.joinable()) t.join();
    delete link;
    g_link = nullptr;
}

std::uint64_t connection_generation() {
    std::lock_guard lock(g_link->mutex);
    return g_link->generation;
}

std::string service_socket_path() {
    return platform::session_path("tapi/tapisrv.sock");
}

std::string service_program() {
    return platform::program_beside_self("mvtapisrv", "MERVANTO_TAPISRV");
}

LONG request(wire::Fn fn, wire::Writer& args,
             const std::function<void(LONG result, wire::Reader& reply)>& on_reply, bool start) {
    Link* link = g_link;
    const int fd = connection(link, start);
    if (fd < 0) return start ? LINEERR_OPERATIONFAILED : LINEERR_NODRIVER;
    auto slot = std::make_shared<Slot>();
    std::uint32_t id = 0;
    {
        std::lock_guard lock(link->mutex);
        id = link->next_id++;
        if (link->next_id == 0) link->next_id = 1;
        slot->fd = fd;
        link->slots[id] = slot;
    }
    std::vector<std::uint8_t> packet = args.packet();
    std::memcpy(packet.data() + offsetof(wire::Header, id), &id, sizeof id);
    (void)fn;
    bool sent = false;
    {
        std::lock_guard lock(link->send_mutex);
        for (;;) {
            const ssize_t n = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            sent = n == static_cast<ssize_t>(packet.size());
            break;
        }
    }
    std::vector<std::uint8_t> packet_in;
    {
        std::unique_lock lock(link->mutex);
        if (sent) link->changed.wait(lock, [&] { return slot->done; });
        link->slots.erase(id);
        packet_in = std::move(slot->packet);
    }
    LONG result = LINEERR_OPERATIONFAILED;
    if (!packet_in.empty()) {
        wire::Reader reply(packet_in.data(), packet_in.size());
        result = reply.i32();
        if (!reply.ok()) {
            result = LINEERR_OPERATIONFAILED;
        } else if (on_reply) {
            // The reader waits meanwhile: nothing after the reply is looked
            // at before this is done.
            on_reply(result, reply);
        }
    }
    std::lock_guard lock(link->mutex);
    slot->taken = true;
    link->changed.notify_all();
    return result;
}

void put_text(wire::Writer& w, const char* text) {
    w.u32(text ? 1 : 0).wide(text ? wire::widen(text) : std::u16string());
}

void put_wide(wire::Writer& w, const WCHAR* text) {
    w.u32(text ? 1 : 0).wide(text ? std::u16string_view(text) : std::u16string_view());
}

void put_bytes(wire::Writer& w, const void* data, DWORD size) {
    w.u32(data ? 1 : 0).bytes(data, data ? size : 0);
}

void take_structure(wire::Reader& reply, const VarLayout& layout, void* out, DWORD total) {
    const std::string_view bytes = reply.bytes();
    if (!reply.ok() || bytes.size() < 3 * sizeof(DWORD)) return;
    const std::size_t n = bytes.size() < total ? bytes.size() : total;
    std::memcpy(out, bytes.data(), n);
    auto* data = static_cast<BYTE*>(out);
    set_field(data, 0, total);
    // What arrived is all there is: the used size cannot reach beyond it.
    if (field(data, 8) > n) set_field(data, 8, static_cast<DWORD>(n));
    mend_filled(layout, data, static_cast<DWORD>(n),
                static_cast<DWORD>(n < layout.fixed_1_3 ? n : layout.fixed_1_3));
}

}  // namespace mv::tapi::app
