#include <sys/socket.h>
#include <unistd.h>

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
};

// A process's notice connection to the kernel host and its registrations.
struct Notifier {
    pid_t pid = getpid();
    std::mutex mutex;  // everything below
    int fd = -1;
    std::string root;  // the session the connection belongs to
    std::map<HDEVNOTIFY, Registration> registrations;
    HDEVNOTIFY next = 1;
    mv::platform::DeviceNoticeSink sink = send_to_window;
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

void deliver(Notifier& n, int fd, const wire::Header& h, const wire::NoticeRecord& rec,
             std::string_view path) {
    Registration reg;
    mv::platform::DeviceNoticeSink sink;
    {
        std::lock_guard lock(n.mutex);
        auto it = n.registrations.find(rec.registration);
        if (it == n.registrations.end() || n.fd != fd) {
            reg.window = 0;
        } else {
            reg = it->second;
        }
        sink = n.sink;
    }
    LRESULT result = TRUE;
    if (reg.window) {
        if (reg.kind == DBT_DEVTYP_HANDLE) {
            DEV_BROADCAST_HANDLE b{};
            b.dbch_size = sizeof b;
            b.dbch_devicetype = DBT_DEVTYP_HANDLE;
            b.dbch_handle = reg.handle;
            b.dbch_hdevnotify = rec.registration;
            b.dbch_nameoffset = -1;
            result = sink(reg.window, WM_DEVICECHANGE, rec.event, reinterpret_cast<LPARAM>(&b));
        } else {
            std::vector<std::uint8_t> bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) +
                                            path.size() + 1);
            auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(bytes.data());
            b->dbcc_size = static_cast<DWORD>(bytes.size());
            b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            b->dbcc_classguid = rec.interface_class;
            std::memcpy(b->dbcc_name, path.data(), path.size());
            result = sink(reg.window, WM_DEVICECHANGE, rec.event, reinterpret_cast<LPARAM>(b));
        }
    }
    if (!rec.wants_reply) return;
    wire::PacketWriter w(wire::Type::NoticeReply, h.id);
    w.record(wire::NoticeReplyRecord{result});
    mv::khost::send_packet(fd, w.finish());
}

void notice_loop(Notifier* n, int fd) {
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
    std::lock_guard lock(n->mutex);
    if (n->fd == fd) n->fd = -1;
    mv::khost::close_host_socket(fd);
}

// With the notifier's lock held: a connection to this session's host, with
// every registration made again on it after a reconnection.
bool connect_locked(Notifier& n) {
    const std::string& root = mv::platform::session_root();
    if (n.fd >= 0 && n.root == root) return true;
    if (n.root != root) n.registrations.clear();  // another session's handles mean nothing here
    if (n.fd >= 0) shutdown(n.fd, SHUT_RDWR);     // its thread closes it
    n.fd = -1;
    int fd = mv::khost::connect_host(true);
    if (fd < 0) return false;
    wire::PacketWriter hello(wire::Type::NotifyHello, 0);
    if (!mv::khost::send_packet(fd, hello.finish())) {
        mv::khost::close_host_socket(fd);
        return false;
    }
    for (auto& [id, reg] : n.registrations) send_registration(fd, id, reg);
    n.fd = fd;
    n.root = root;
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
