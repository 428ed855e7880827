// The user side of one open device: a connection to the kernel host, the
// requests pending on it, and the process's I/O thread that reads their
// completions. Internal to the device I/O facility (devio.h is its face).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/waitable.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/devio/vxd_call.h"
#include "platform/kernelhost/khost_wire.h"

namespace mv::platform::devio {

namespace wire = mv::khost::wire;

// One request on its way. Overlapped requests keep the caller's OVERLAPPED
// and buffer until they complete, as on Windows.
struct Pending {
    enum class Kind { Read, Write, Ioctl, Duplicate, VxdCall };
    Kind kind = Kind::Read;
    // A virtual device's call: the caller's block and buffer (vxd_call.h).
    VxdBlock* vxd_block = nullptr;
    void* vxd_buffer = nullptr;
    DWORD vxd_buffer_size = 0;
    DWORD thread_id = 0;
    void* output = nullptr;  // read buffer, control output buffer
    DWORD output_size = 0;
    OVERLAPPED* overlapped = nullptr;
    HANDLE event = 0;
    LPOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
    bool synchronous = false;  // a thread waits in the call
    // Set when it completes (under the file's mutex).
    bool done = false;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    std::uint32_t duplicate_value = 0;
};

class DeviceFile : public WaitableObject, public std::enable_shared_from_this<DeviceFile> {
  public:
    DeviceFile(int fd, std::uint64_t file_id, DWORD flags, DWORD access);
    ~DeviceFile() override;

    const char* kind() const override { return "device"; }
    bool is_signalled(DWORD) override { return signalled_.load(std::memory_order_acquire); }
    DWORD acquire(DWORD) override { return WAIT_OBJECT_0; }
    WakeWord wake_word() override { return completed_.ref(); }
    void on_handle_closed(HANDLE handle) override;
    bool duplicate_into_process(DWORD target_pid, HANDLE* target_handle) override;

    bool overlapped() const { return (flags_ & FILE_FLAG_OVERLAPPED) != 0; }
    // A Windows 9x virtual device's file: its controls are the device's
    // calls (vxd_call.h), and closing it forgets what is pending.
    bool virtual_device() const { return virtual_device_; }
    void set_virtual_device() { virtual_device_ = true; }
    std::uint64_t file_id() const { return file_id_; }
    // False in a child process that inherited the object by fork: its
    // connection belongs to the parent.
    bool usable() const { return owner_ == getpid(); }

    // Sends a request. Synchronous requests wait for the completion and
    // answer its status; others answer STATUS_PENDING once sent. A request
    // that cannot be sent answers an error status at once.
    NTSTATUS issue(const std::shared_ptr<Pending>& p, wire::Type type,
                   const std::vector<std::uint8_t>& body_after_header, std::uint32_t* id_out);

    // Tells the host under which handle value this process holds the file
    // (another process may pull it by that value), or that it no longer does.
    void bind(HANDLE handle, bool bound = true);

    // Cancels the pending requests issued by one thread (0: every thread).
    void cancel_thread(DWORD thread_id);

    // I/O thread.
    void on_packet(const std::uint8_t* data, size_t size);
    void on_connection_end();
    int fd() const { return fd_; }

  private:
    void finish(const std::shared_ptr<Pending>& p, NTSTATUS status, ULONG_PTR information,
                const std::uint8_t* data, size_t data_size);
    void finish_all_locally(NTSTATUS status);
    // A virtual device's answer: what it writes back, and whether the call
    // completes at all (false: it stays pending for good).
    bool apply_vxd_reply(Pending& p, NTSTATUS* status, ULONG_PTR* information,
                         const std::uint8_t* data, size_t data_size);
    void begin_close();

    const int fd_;
    const std::uint64_t file_id_;
    const DWORD flags_;
    const DWORD access_;
    const pid_t owner_;
    bool virtual_device_ = false;

    std::mutex mutex_;  // pending_, next_id_, closing_, ended_
    std::condition_variable cv_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> pending_;
    std::uint32_t next_id_ = 1;
    bool closing_ = false;
    bool ended_ = false;
    std::atomic<bool> signalled_{false};
    LocalWakeWord completed_;  // moves when signalled_ is set
};

// Hands a connected file socket to the process's I/O thread.
void register_file(const std::shared_ptr<DeviceFile>& file);
// Takes it away again and closes the socket (I/O thread).
void unregister_file(int fd);
// Every completion anywhere in the process wakes these waiters.
// `done` is checked under completion_mutex(), which completions hold while
// they store their results.
void wait_for_completion(const std::function<bool()>& done);
void notify_completion();
std::mutex& completion_mutex();
// Every open device file of this process (thread end cancels its requests).
std::vector<std::shared_ptr<DeviceFile>> open_files();

}  // namespace mv::platform::devio
