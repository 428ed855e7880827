#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/dbt.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/window/window.h"

namespace {

namespace wire = mv::khost::wire;

constexpr UINT kNoticeTimeoutMs = 10000;
// How often a process whose kernel host went away looks for a new one.
constexpr int kHostPollMs = 100;

LRESULT send_to_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeout(window, message, wparam, lparam, SMTO_NORMAL, kNoticeTimeoutMs,
                            &result))
        return TRUE;  // gone or too slow: no veto
    return static_cast<LRESULT>(result);
}

struct Registration {
    HWND window = 0;
    std::uint32_t kind = 0;
    HANDLE handle = 0;
    std::uint64_t file_id = 0;
    GUID interface_class{};
    // A handle registration whose kernel host went away: its file is gone
    // with the host, and it hears nothing more.
    bool lost = false;
    // An interface registration: the interfaces it knows present (path,
    // class), which go when the kernel host goes.
    std::map<std::string, GUID> present;
};

// An interface registration of the zero class hears of every class.
bool hears_class(const Registration& r, const GUID& interface_class) {
    return r.kind == DBT_DEVTYP_DEVICEINTERFACE &&
           (r.interface_class == GUID{} || r.interface_class == interface_class);
}

// A process's notice connection to the kernel host and its registrations.
struct Notifier {
    pid_t pid = getpid();
    std::mutex mutex;  // everything below
    int fd = -1;
    std::string root;  // the session the connection belongs to
    std::map<HDEVNOTIFY, Registration> registrations;
    HDEVNOTIFY next = 1;
    mv::platform::DeviceNoticeSink sink = send_to_window;
    // The kernel host went away; the next connection tells the interface
    // registrations of the interfaces the new host has.
    bool host_lost = false;
};

Notifier* g_notifier = nullptr;
std::mutex g_notifier_mutex;

Notifier& notifier() {
    std::lock_guard lock(g_notifier_mutex);
    if (!g_notifier || g_notifier->pid != getpid())
        g_notifier = new Notifier;  // a fork's child starts afresh
    return *g_notifier;
}

bool send_registration(int fd, HDEVNOTIFY id, const Registration& r) {
    wire::NotifyRegisterRecord rec{};
    rec.registration = id;
    rec.kind = r.kind;
    rec.file_id = r.file_id;
    rec.interface_class = r.interface_class;
    wire::PacketWriter w(wire::Type::NotifyRegister, 0);
    w.record(rec);
    return mv::khost::send_packet(fd, w.finish());
}

// Gives one notice to a registration's window, as the sink does it;
// answers the window's result. Called without the notifier's lock.
LRESULT notify(mv::platform::DeviceNoticeSink sink, HDEVNOTIFY id, const Registration& reg,
               WPARAM event, const GUID& interface_class, std::string_view path) {
    if (reg.kind == DBT_DEVTYP_HANDLE) {
        DEV_BROADCAST_HANDLE b{};
        b.dbch_size = sizeof b;
        b.dbch_devicetype = DBT_DEVTYP_HANDLE;
        b.dbch_handle = reg.handle;
        b.dbch_hdevnotify = id;
        b.dbch_nameoffset = -1;
        return sink(reg.window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&b));
    }
    std::vector<std::uint8_t> bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) +
                                    path.size() + 1);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(bytes.data());
    b->dbcc_size = static_cast<DWORD>(bytes.size());
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b->dbcc_classguid = interface_class;
    std::memcpy(b->dbcc_name, path.data(), path.size());
    return sink(reg.window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(b));
}

// One notice for one window, gathered under the lock and given after it.
struct Pending {
    HDEVNOTIFY id;
    Registration reg;
    WPARAM event;
    GUID interface_class;
    std::string path;
};

void notify_all(Notifier& n, const std::vector<Pending>& notices) {
    mv::platform::DeviceNoticeSink sink;
    {
        std::lock_guard lock(n.mutex);
        sink = n.sink;
    }
    for (const Pending& p : notices) notify(sink, p.id, p.reg, p.event, p.interface_class, p.path);
}

// With the notifier's lock held: notes an interface that arrived at or went
// from a registration. False for an arrival it knows already (a new host's
// own notice of what its listing gave).
bool note_interface_locked(Registration& reg, WPARAM event, const GUID& interface_class,
                           std::string_view path) {
    if (path.empty()) return true;
    if (event == DBT_DEVICEARRIVAL) return reg.present.emplace(path, interface_class).second;
    if (event == DBT_DEVICEREMOVECOMPLETE) reg.present.erase(std::string(path));
    return true;
}

// With the notifier's lock held: the interfaces the host lists now become
// known to the registrations that hear of their class (only `only`, when
// given); with `arrivals`, each one a registration did not know becomes an
// arrival notice for it.
void learn_present_locked(Notifier& n, std::vector<Pending>* arrivals, HDEVNOTIFY only = 0) {
    auto nodes = mv::khost::host_enumerate(false);
    if (!nodes) return;
    for (const auto& node : *nodes)
        for (const auto& i : node.interfaces)
            for (auto& [id, reg] : n.registrations) {
                if ((only && id != only) || !hears_class(reg, i.interface_class)) continue;
                if (reg.present.emplace(i.path, i.interface_class).second && arrivals)
                    arrivals->push_back({id, reg, DBT_DEVICEARRIVAL, i.interface_class, i.path});
            }
}

void deliver(Notifier& n, int fd, const wire::Header& h, const wire::NoticeRecord& rec,
             std::string_view path) {
    Registration reg;
    mv::platform::DeviceNoticeSink sink;
    {
        std::lock_guard lock(n.mutex);
        auto it = n.registrations.find(rec.registration);
        if (it != n.registrations.end() && n.fd == fd &&
            (it->second.kind != DBT_DEVTYP_DEVICEINTERFACE ||
             note_interface_locked(it->second, rec.event, rec.interface_class, path)))
            reg = it->second;
        sink = n.sink;
    }
    LRESULT result = TRUE;
    if (reg.window)
        result = notify(sink, rec.registration, reg, rec.event, rec.interface_class, path);
    if (!rec.wants_reply) return;
    wire::PacketWriter w(wire::Type::NoticeReply, h.id);
    w.record(wire::NoticeReplyRecord{result});
    mv::khost::send_packet(fd, w.finish());
}

// With the notifier's lock held: starts the notices of a new connection to
// the session's host (its hello, then every registration that still means
// something there).
bool attach_locked(Notifier& n, int fd) {
    wire::PacketWriter hello(wire::Type::NotifyHello, 0);
    if (!mv::khost::send_packet(fd, hello.finish())) return false;
    for (auto& [id, reg] : n.registrations)
        if (!reg.lost) send_registration(fd, id, reg);
    n.fd = fd;
    return true;
}

// The kernel host went away: to its windows that is a surprise removal of
// every device it had. Each handle registration hears DBT_DEVICEREMOVECOMPLETE
// (and nothing more after), each interface registration hears it for every
// present interface of its class.
void host_lost(Notifier& n) {
    std::vector<Pending> removals;
    {
        std::lock_guard lock(n.mutex);
        for (auto& [id, reg] : n.registrations) {
            if (reg.kind != DBT_DEVTYP_HANDLE || reg.lost) continue;
            removals.push_back({id, reg, DBT_DEVICEREMOVECOMPLETE, GUID{}, ""});
            reg.lost = true;
        }
        for (auto& [id, reg] : n.registrations) {
            for (const auto& [path, interface_class] : reg.present)
                removals.push_back({id, reg, DBT_DEVICEREMOVECOMPLETE, interface_class, path});
            reg.present.clear();
        }
        n.host_lost = true;
    }
    notify_all(n, removals);
}

bool has_interface_registrations_locked(const Notifier& n) {
    for (const auto& [id, reg] : n.registrations)
        if (reg.kind == DBT_DEVTYP_DEVICEINTERFACE) return true;
    return false;
}

// While the process has interface registrations, waits for a kernel host
// of its session to run again and connects to it. Answers the connection,
// or -1 when there is nothing to wait for any more (no interface
// registration left, the session gone, or another thread connected).
int wait_for_new_host(Notifier& n, const std::string& root) {
    for (;;) {
        {
            std::lock_guard lock(n.mutex);
            if (n.fd >= 0 || n.root != root || !has_interface_registrations_locked(n)) return -1;
        }
        struct stat st {};
        if (stat(root.c_str(), &st) != 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHostPollMs));
        int fd = mv::khost::connect_host(false);
        if (fd < 0) continue;
        std::lock_guard lock(n.mutex);
        if (n.fd >= 0 || n.root != root || !attach_locked(n, fd)) {
            mv::khost::close_host_socket(fd);
            return -1;
        }
        return fd;
    }
}

void notice_loop(Notifier* n, int fd) {
    std::string root;
    for (;;) {
        std::vector<Pending> arrivals;
        {
            // A connection after a lost host: what the new host has arrived.
            std::lock_guard lock(n->mutex);
            root = n->root;
            if (n->host_lost && n->fd == fd) {
                n->host_lost = false;
                learn_present_locked(*n, &arrivals);
            }
        }
        notify_all(*n, arrivals);
        std::vector<std::uint8_t> packet;
        while (mv::khost::recv_packet(fd, packet, -1)) {
            wire::PacketReader r(packet.data(), packet.size());
            wire::Header h{};
            wire::NoticeRecord rec{};
            std::optional<std::string_view> path;
            if (!r.header(h) || h.type != static_cast<std::uint16_t>(wire::Type::Notice) ||
                !r.record(rec) || !(path = r.view(rec.path_length)))
                continue;
            deliver(*n, fd, h, rec, *path);
        }
        bool lost;
        {
            std::lock_guard lock(n->mutex);
            // The connection was let go on purpose (another session) when
            // it is no longer the notifier's.
            lost = n->fd == fd;
            if (lost) n->fd = -1;
        }
        mv::khost::close_host_socket(fd);
        if (!lost) return;
        host_lost(*n);
        fd = wait_for_new_host(*n, root);
        if (fd < 0) return;
    }
}

// With the notifier's lock held: a connection to this session's host, with
// every registration that still means something made again on it after a
// reconnection.
bool connect_locked(Notifier& n) {
    const std::string& root = mv::platform::session_root();
    if (n.fd >= 0 && n.root == root) return true;
    if (n.root != root) {
        // Another session's handles and interfaces mean nothing here.
        n.registrations.clear();
        n.host_lost = false;
    }
    if (n.fd >= 0) shutdown(n.fd, SHUT_RDWR);  // its thread closes it
    n.fd = -1;
    int fd = mv::khost::connect_host(true);
    if (fd < 0) return false;
    n.root = root;
    if (!attach_locked(n, fd)) {
        mv::khost::close_host_socket(fd);
        return false;
    }
    std::thread(notice_loop, &n, fd).detach();
    return true;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotification(HANDLE recipient, LPVOID filter, DWORD flags) {
    auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!recipient || !header || (flags & ~DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registration reg;
    reg.window = recipient;
    reg.kind = header->dbch_devicetype;
    if (reg.kind == DBT_DEVTYP_HANDLE) {
        if (header->dbch_size < offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify)) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        reg.handle = static_cast<const DEV_BROADCAST_HANDLE*>(filter)->dbch_handle;
        reg.file_id = mv::platform::device_file_id(reg.handle);
        if (reg.file_id == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    } else if (reg.kind == DBT_DEVTYP_DEVICEINTERFACE) {
        if (header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name)) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        if (!(flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES))
            reg.interface_class =
                static_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(filter)->dbcc_classguid;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Notifier& n = notifier();
    std::lock_guard lock(n.mutex);
    if (!connect_locked(n)) {
        SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return 0;
    }
    HDEVNOTIFY id = n.next++;
    n.registrations[id] = reg;
    if (!send_registration(n.fd, id, reg)) {
        n.registrations.erase(id);
        SetLastError(ERROR_BROKEN_PIPE);
        return 0;
    }
    // The interfaces it hears of that are there already: they go if the
    // kernel host goes.
    if (reg.kind == DBT_DEVTYP_DEVICEINTERFACE) learn_present_locked(n, nullptr, id);
    return id;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY id) {
    Notifier& n = notifier();
    std::lock_guard lock(n.mutex);
    if (!n.registrations.erase(id)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (n.fd >= 0) {
        wire::PacketWriter w(wire::Type::NotifyUnregister, 0);
        w.record(wire::NotifyUnregisterRecord{id, 0});
        mv::khost::send_packet(n.fd, w.finish());
    }
    return TRUE;
}

namespace mv::platform {

void set_device_notice_sink(DeviceNoticeSink sink) {
    Notifier& n = notifier();
    std::lock_guard lock(n.mutex);
    n.sink = sink ? sink : send_to_window;
}

bool broadcast_power_event(WPARAM event) {
    // Every top-level window, hidden ones included; message-only windows
    // get no broadcasts.
    std::vector<HWND> windows;
    for (HWND w = FindWindowEx(0, 0, nullptr, nullptr); w; w = FindWindowEx(0, w, nullptr, nullptr))
        windows.push_back(w);
    bool refused = false;
    for (HWND w : windows) {
        LRESULT answer = send_to_window(w, WM_POWERBROADCAST, event, 0);
        if (event == PBT_APMQUERYSUSPEND && answer == BROADCAST_QUERY_DENY) {
            refused = true;
            break;
        }
    }
    if (!refused) return true;
    for (HWND w : windows) send_to_window(w, WM_POWERBROADCAST, PBT_APMQUERYSUSPENDFAILED, 0);
    return false;
}

}  // namespace mv::platform
