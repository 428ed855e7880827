// The kernel host: the process of the session that owns the device objects
// and their names, keeps the open device files of every process, and carries
// their requests to the devices (device.h).
//
// It listens on a Unix socket under the session root and serves only peers
// of the session's user. Each connection is one open file (or one duplicate
// of it in another process), one steering request, one enumeration, or the
// notice connection of a process (khost_wire.h).
//
// Devices come in plug-and-play groups: one group is one adapter, made of
// device nodes (the USB device, its HID function, its audio functions), each
// with its devices, DOS names ("LmDevice0") and device interfaces. Adding a
// group announces its interfaces' arrival; removing one either asks first
// (a window registered on a handle of its devices may veto) or not (the
// adapter was pulled out), then tells the devices and the registered windows.
//
// Limits: the host serves at most 512 connections at once, 128 of them from
// one process, and refuses the rest; a file connection has at most 256
// requests pending (more are refused with STATUS_INSUFFICIENT_RESOURCES);
// a peer that says nothing for 10 s after it connected, or leaves its
// replies unread for 10 s (or 16 MiB of them), is dropped. A packet is
// one message of at most wire::kMaxPacket bytes, checked field by field.
//
// Threads: one request thread reads every connection and dispatches the
// requests; steering requests run one at a time on a control thread of their
// own (they may wait for windows' answers); devices complete from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/guid.h"
#include "platform/kernelhost/device.h"
#include "platform/kernelhost/khost_wire.h"

namespace mv::khost {

struct ControlReply {
    DWORD error = 0;  // Win32 error, 0 for success
    std::string text;
};
// A steering verb's handler; args[0] is the verb. Runs on the control thread.
using ControlHandler = std::function<ControlReply(const std::vector<std::string>& args)>;
// Whether a steering request may run at once on the request thread: it
// neither blocks nor waits for another process (a key press, not a removal).
using ControlQuick = std::function<bool(const std::vector<std::string>& args)>;

struct NodeSpec {
    struct Interface {
        GUID interface_class;
        std::string path;  // "\\?\hid#vid_0bef&pid_0005#...#{...}"
        std::shared_ptr<Device> device;
    };
    struct Link {
        std::string dos_name;  // opened as "\\.\" + dos_name
        std::shared_ptr<Device> device;
    };
    GUID setup_class{};
    std::string instance_id;  // "USB\VID_0BEF&PID_0005\<serial>"
    std::string description;
    std::vector<std::string> hardware_ids;
    std::vector<Interface> interfaces;
    std::vector<Link> links;
};

// Answer of a window that refuses a removal query.
inline constexpr std::int64_t kBroadcastQueryDeny = 0x424D5144;

// Device-change events (the wParam of WM_DEVICECHANGE).
inline constexpr std::uint32_t kDbtDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDbtDeviceQueryRemove = 0x8001;
inline constexpr std::uint32_t kDbtDeviceQueryRemoveFailed = 0x8002;
inline constexpr std::uint32_t kDbtDeviceRemovePending = 0x8003;
inline constexpr std::uint32_t kDbtDeviceRemoveComplete = 0x8004;

class Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Binds the socket (whose path must be free or stale). False with errno.
    bool listen_on(const std::string& socket_path);
    // Serves until stop() or until the socket file is gone or replaced.
    void run();
    void stop();

    // Adds one adapter. Answers its group id, or 0 when a name is taken.
    // `on_removed` runs (on the removing thread) once the group is gone.
    // `remover`, when given, is how a removal asked for by a process
    // ("pnp remove", SetupAPI's) is carried out (a plug-and-play manager's
    // own removal, which tells the drivers); it answers whether the group
    // went. Without it the group is removed with the query.
    std::uint32_t add_group(std::vector<NodeSpec> nodes, std::function<void()> on_removed,
                            std::function<bool()> remover = nullptr);
    // Removes an adapter. With `query` the windows registered on handles of
    // its devices are asked first, and one veto keeps it: false. Runs on
    // the control thread only (it waits for the windows' answers).
    bool remove_group(std::uint32_t group, bool query);
    // The group a node belongs to (0 when none).
    std::uint32_t group_of_node(std::uint32_t node_id);

    // Steering requests run on the control thread, in their order; those
    // that `quick` picks run at once on the request thread instead, when no
    // other waits or runs (so the order holds).
    void add_control(const std::string& verb, ControlHandler handler, ControlQuick quick = {});

    // Called (on the request thread, with no lock held) when an open names
    // no device: it may publish one under that name (a device the system
    // loads on its first open), which the open then finds.
    using NameResolver = std::function<void(const std::string& name)>;
    void set_name_resolver(NameResolver resolver);

    // How long a removal query waits for a process's answer.
    void set_query_timeout_ms(int ms) { query_timeout_ms_ = ms; }

  private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    struct FileRecord {
        std::shared_ptr<FileObject> file;
        int connections = 0;  // connections joined to it (each a handle's process)
        int duplicates = 0;   // duplicates made but not yet joined
        bool open = false;    // the device completed Create successfully
    };
    struct Duplicate {
        std::uint32_t pid;
        std::uint64_t start_time;
        std::uint64_t file_id;
    };
    struct Node {
        std::uint32_t id;
        NodeSpec spec;
    };
    struct Group {
        std::vector<Node> nodes;
        std::function<void()> on_removed;
        std::function<bool()> remover;
    };
    struct Registration {
        std::weak_ptr<Connection> connection;
        std::uint32_t id;
        std::uint32_t kind;
        std::uint32_t group;   // handle registrations
        GUID interface_class;  // interface registrations
    };
    struct NoticeWait {
        std::weak_ptr<Connection> connection;
        bool answered = false;
        std::int64_t result = 0;
    };
    struct ControlJob {
        ConnectionPtr connection;
        std::vector<std::string> args;
    };

    // Request thread.
    void accept_all();
    void on_readable(const ConnectionPtr& c);
    void on_writable(const ConnectionPtr& c);
    void on_packet(const ConnectionPtr& c, const std::uint8_t* data, size_t size);
    void disconnect(const ConnectionPtr& c);
    void tick();
    void drop_stalled();

    void handle_open(const ConnectionPtr& c, wire::PacketReader& r);
    void handle_join(const ConnectionPtr& c, wire::PacketReader& r);
    void handle_pull(const ConnectionPtr& c, wire::PacketReader& r);
    void handle_bind(const ConnectionPtr& c, const wire::Header& h, wire::PacketReader& r);
    void handle_enumerate(const ConnectionPtr& c);
    void handle_file_request(const ConnectionPtr& c, const wire::Header& h, wire::PacketReader& r);
    void handle_duplicate(const ConnectionPtr& c, const wire::Header& h, wire::PacketReader& r);
    void handle_close(const ConnectionPtr& c, const wire::Header& h);
    void handle_notice_packet(const ConnectionPtr& c, const wire::Header& h, wire::PacketReader& r);

    void submit(const ConnectionPtr& c, std::uint32_t id, const RequestPtr& request);
    void detach_file(const ConnectionPtr& c);
    void release_file_locked(std::uint64_t file_id, std::vector<std::shared_ptr<FileObject>>& done);
    void cleanup_and_close(const std::shared_ptr<FileObject>& file);
    NTSTATUS check_open_locked(Device& device, DWORD access, DWORD share) const;
    std::shared_ptr<Device> find_device_locked(const std::string& name) const;
    std::uint32_t group_of_device_locked(const Device* device) const;

    void send(const ConnectionPtr& c, const std::vector<std::uint8_t>& packet);
    void send_notice_locked(const Registration& reg, std::uint32_t event, bool wants_reply,
                            const GUID& interface_class, const std::string& path,
                            std::uint32_t* sequence);

    // Control thread.
    void control_loop();
    ControlReply run_control(const std::vector<std::string>& args);
    static std::vector<std::uint8_t> control_reply(const ControlReply& reply);

    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;  // eventfd: wakes the request thread for writes and stop
    std::string socket_path_;
    std::uint64_t socket_inode_ = 0;
    std::atomic<bool> stopping_{false};
    int query_timeout_ms_ = 10000;
    NameResolver resolver_;  // set before serving

    std::unordered_map<int, ConnectionPtr> connections_;  // request thread only
    std::map<std::uint32_t, int> connections_of_;         // by process (request thread only)
    bool listen_paused_ = false;                          // request thread only
    std::vector<std::uint8_t> read_buffer_;               // request thread only

    mutable std::mutex mutex_;  // everything below
    std::condition_variable notice_cv_;
    std::map<std::uint64_t, FileRecord> files_;
    std::map<std::uint32_t, Duplicate> duplicates_;  // by handle value
    // Handles that processes hold on their file connections, by (pid, value).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::weak_ptr<Connection>> bindings_;
    std::map<std::uint32_t, Group> groups_;
    std::map<std::string, std::shared_ptr<Device>> links_;       // lower-case DOS name
    std::map<std::string, std::shared_ptr<Device>> interfaces_;  // lower-case path
    std::vector<Registration> registrations_;
    std::map<std::uint32_t, NoticeWait> notice_waits_;  // by sequence
    struct Control {
        ControlHandler handler;
        ControlQuick quick;
    };
    std::map<std::string, Control> controls_;
    bool control_running_ = false;  // the control thread runs a job
    std::deque<ControlJob> control_jobs_;
    std::condition_variable control_cv_;
    std::uint64_t next_file_id_ = 1;
    std::uint32_t next_duplicate_value_;
    std::uint32_t next_group_ = 1;
    std::uint32_t next_node_ = 1;
    std::uint32_t next_sequence_ = 1;

    std::thread control_thread_;
};

// The kernel host program: parses "--root <path>", takes the session's host
// lock (a second host ends at once), lets `install` add its devices and
// steering verbs, and serves. Answers the exit code.
int run_kernel_host(int argc, char** argv, const std::function<void(Host&)>& install);

}  // namespace mv::khost
