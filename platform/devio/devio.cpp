/*
 * Turns the Win32-style file calls into requests to the kernel host and turns the answers back
 * into BOOLs and last-error values. Opening a device name connects a socket, sends an Open packet
 * and, once the reply is good, wraps the connection in a DeviceFile that is registered with the
 * I/O thread and put in the handle table. Reads, writes and controls each fill a Call, which run()
 * converts to a Pending and passes to DeviceFile::issue. Transfers on drive files branch off
 * earlier and finish at once. Overlapped results travel through the caller's OVERLAPPED, whose
 * Internal word is the completion flag, so it is accessed atomically.
 */
#include "platform/devio/devio.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/devio/device_file.h"
#include "platform/devio/vxd_call.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/paths/disk_file.h"

using mv::platform::devio::DeviceFile;
using mv::platform::devio::Pending;
namespace wire = mv::khost::wire;

namespace {

bool is_device_name(const char* name) {
    return name && (std::strncmp(name, "\\\\.\\", 4) == 0 || std::strncmp(name, "\\\\?\\", 4) == 0);
}

// The DOS device names COM1 to COM9 (any case, a colon after them allowed)
// name the devices "\\.\COM1" to "\\.\COM9"; higher ports have no such
// name and are opened by their device name.
bool dos_device_name(const char* name, std::string* device) {
    // At least four characters makes name[3] and name[4] readable, the latter perhaps being the
    // terminator; name[5] is read only after a colon. "com3:" gives "\\.\COM3", while "COM10"
    // fails on its fifth character and "COM0" on the digit range.
    if (!name || std::strlen(name) < 4 || strncasecmp(name, "COM", 3) != 0) return false;
    const char digit = name[3];
    if (digit < '1' || digit > '9') return false;
    if (name[4] != 0 && !(name[4] == ':' && name[5] == 0)) return false;
    *device = std::string("\\\\.\\COM") + digit;
    return true;
}

// Lays out a request body as the raw bytes of the record followed by the data, the form
// DeviceFile::issue takes after the header. The data is copied, so the source buffer is no longer
// needed once this returns.
template <class Record>
std::vector<std::uint8_t> body_of(const Record& rec, const void* data = nullptr, size_t size = 0) {
    std::vector<std::uint8_t> body(sizeof rec + size);
    std::memcpy(body.data(), &rec, sizeof rec);
    // Data may be null when size is 0, and memcpy must not be given a null pointer even for no
    // bytes.
    if (size) std::memcpy(body.data() + sizeof rec, data, size);
    return body;
}

// Looks up a handle for a call that needs a working connection. A file inherited through fork
// counts as invalid, because its socket belongs to the parent. On null the last error is already
// set, so callers just return.
std::shared_ptr<DeviceFile> device_of(HANDLE handle) {
    auto file = mv::platform::handle_lookup_as<DeviceFile>(handle);
    if (!file || !file->usable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

// Waits for the host's answer to an Open or Join on a fresh connection.
bool read_open_reply(int fd, wire::OpenReplyRecord& reply) {
    std::vector<std::uint8_t> packet;
    // A device's create completes at once; the limit guards against a host
    // that hangs.
    if (!mv::khost::recv_packet(fd, packet, 30000)) return false;
    wire::PacketReader r(packet.data(), packet.size());
    wire::Header h{};
    // The order matters: the header is consumed and its type checked before the record is read.
    // Leftover bytes also fail the reply, so a packet of another size is never taken for a valid
    // answer.
    return r.header(h) && h.type == static_cast<std::uint16_t>(wire::Type::OpenReply) &&
           r.record(reply) && r.left() == 0;
}

// Takes over the connected socket: from here on it is closed through unregister_file, not by the
// caller. The virtual-device mark is set before registration and insertion, so no other thread can
// find the file without it.
HANDLE install(int fd, const wire::OpenReplyRecord& reply, bool virtual_device) {
    auto file = std::make_shared<DeviceFile>(fd, reply.file_id, reply.flags, reply.access);
    if (virtual_device) file->set_virtual_device();
    mv::platform::devio::register_file(file);
    HANDLE h = mv::platform::handle_insert(file);
    if (h == 0) {
        // No room for it: closing the connection closes the open.
        mv::platform::devio::unregister_file(fd);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // Binding has to come last, since it tells the host the handle value, which exists only after
    // the insert.
    file->bind(h);
    return h;
}

// A new connection to the host joined to an open that exists already,
// through `packet` (Join or Pull).
std::shared_ptr<DeviceFile> join_open(const std::vector<std::uint8_t>& packet) {
    // Until register_file runs, this function owns the socket and must close it on each failure.
    // The file it returns has no handle yet; inserting and binding are left to the callers.
    int fd = mv::khost::connect_host(false);
    if (fd < 0) return nullptr;
    wire::OpenReplyRecord reply{};
    if (!mv::khost::send_packet(fd, packet) || !read_open_reply(fd, reply) ||
        !NT_SUCCESS(reply.status)) {
        mv::khost::close_host_socket(fd);
        return nullptr;
    }
    auto file = std::make_shared<DeviceFile>(fd, reply.file_id, reply.flags, reply.access);
    mv::platform::devio::register_file(file);
    return file;
}

// A duplicate made for this process by another one: its first use joins it
// to the open device.
std::shared_ptr<mv::platform::KernelObject> resolve_duplicate(HANDLE value) {
    wire::PacketWriter w(wire::Type::Join, 0);
    w.record(wire::JoinRecord{value, 0});
    auto file = join_open(w.finish());
    // The value was already handed out by the other process, so the file is bound to that value
    // instead of a newly inserted one.
    if (file) file->bind(value);
    return file;
}

// A handle of another process that this one duplicates for itself.
std::shared_ptr<mv::platform::KernelObject> pull_from_process(DWORD pid, HANDLE handle) {
    wire::PacketWriter w(wire::Type::Pull, 0);
    w.record(wire::PullRecord{pid, handle});
    // Nothing is bound here because this process has no handle value for the file yet;
    // duplicate_device_handle_from binds it after inserting it.
    return join_open(w.finish());
}

// The initializer exists for its side effect: it hooks device files into the handle table during
// static initialization. The true it returns only gives the constant a value.
[[maybe_unused]] const bool g_resolver_installed = [] {
    mv::platform::add_handle_resolver(resolve_duplicate);
    mv::platform::add_handle_puller(pull_from_process);
    return true;
}();

// Common body of ReadFile, WriteFile, DeviceIoControl and the Ex forms.
struct Call {
    // Handle and type have no defaults, so each builder of a Call must set them. The pointers are
    // borrowed from the caller, whereas body owns its bytes.
    HANDLE handle;
    wire::Type type;
    std::vector<std::uint8_t> body;
    void* output = nullptr;
    DWORD output_size = 0;
    // A virtual device's call: its block and the buffer word 2 points to.
    bool vxd = false;
    mv::platform::VxdBlock* vxd_block = nullptr;
    void* vxd_buffer = nullptr;
    DWORD vxd_buffer_size = 0;
    LPDWORD bytes = nullptr;
    LPOVERLAPPED overlapped = nullptr;
    LPOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
    bool ex = false;  // ReadFileEx / WriteFileEx
};

// Expects the body to be complete and its sizes checked. It answers in one of three ways: finished
// (TRUE, or FALSE with the mapped error), on its way (FALSE with ERROR_IO_PENDING), or, for the Ex
// forms, TRUE once sent.
BOOL run(const Call& call) {
    // Cleared first, so an invalid handle, a rejected argument or a request still pending reports
    // 0 bytes.
    if (call.bytes) *call.bytes = 0;
    auto file = device_of(call.handle);
    if (!file) return FALSE;
    // Shared ownership lets the request outlive this call: an overlapped one completes on the I/O
    // thread after run() has returned.
    auto p = std::make_shared<Pending>();
    p->kind = call.type == wire::Type::Read    ? Pending::Kind::Read
              : call.type == wire::Type::Write ? Pending::Kind::Write
                                               : Pending::Kind::Ioctl;
    p->thread_id = GetCurrentThreadId();
    p->output = call.output;
    p->output_size = call.output_size;
    p->overlapped = call.overlapped;
    if (call.vxd) {
        p->kind = Pending::Kind::VxdCall;
        p->vxd_block = call.vxd_block;
        p->vxd_buffer = call.vxd_buffer;
        p->vxd_buffer_size = call.vxd_buffer_size;
    }
    if (call.ex) {
        // Completion routines need an overlapped handle; their hEvent is the
        // caller's own.
        if (!file->overlapped() || !call.overlapped || !call.routine) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        p->routine = call.routine;
        // Done before issue(), because the completion can arrive, and want to queue its routine to
        // this thread, as soon as the request is sent.
        mv::platform::register_apc_thread();
    } else if (file->overlapped() && call.overlapped) {
        p->event = call.overlapped->hEvent;
    }
    // An overlapped handle used without an OVERLAPPED waits like a
    // synchronous one: the kernel-device users issue their short controls so
    // and read the answer at once.
    p->synchronous = !file->overlapped() || (!call.overlapped && !call.ex);
    // The wait, if there is one, happens inside issue(). A request refused before sending comes
    // back with an error status even on an overlapped handle, and so skips the pending branch and
    // fails at once.
    NTSTATUS status = file->issue(p, call.type, call.body, nullptr);
    if (status == STATUS_PENDING && !p->synchronous) {
        if (call.ex) return TRUE;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    // Reached only when the request is finished or was refused, so information is no longer about
    // to change. It starts at 0 in Pending.
    if (call.bytes) *call.bytes = static_cast<DWORD>(p->information);
    if (NT_SUCCESS(status)) return TRUE;
    SetLastError(mv::platform::win32_error_from_ntstatus(status));
    return FALSE;
}

// A null buffer is accepted only with size 0. The size limit is checked here, before body_of
// allocates and copies the data.
bool buffer_ok(const void* buffer, DWORD size) {
    if (size && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (size > wire::kMaxData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Builds the common part of a read or write. A read sends only the record with the wanted size and
// names the buffer as output; a write of 3 bytes sends the record plus those 3 bytes and has no
// output.
Call transfer(HANDLE h, bool read, const void* buffer, DWORD size) {
    Call c;
    c.handle = h;
    c.type = read ? wire::Type::Read : wire::Type::Write;
    wire::TransferRecord rec{size, GetCurrentThreadId()};
    c.body = read ? body_of(rec) : body_of(rec, buffer, size);
    if (read) {
        // Casting const away is valid because the read entry points receive the buffer as a
        // writable pointer; the parameter is const only to serve writes too.
        c.output = const_cast<void*>(buffer);
        c.output_size = size;
    }
    return c;
}

// A transfer on a file of the drive, which completes at once: -1 when the
// handle is no such file.
int disk_transfer(HANDLE h, bool write, void* buffer, DWORD size, LPDWORD done,
                  LPOVERLAPPED overlapped) {
    // Without an OVERLAPPED the offset stays -1. With one, the two halves are joined: Offset 0x10
    // and OffsetHigh 1 give 0x100000010.
    long long offset = -1;
    if (overlapped)
        offset = static_cast<long long>(overlapped->Offset) |
                 static_cast<long long>(overlapped->OffsetHigh) << 32;
    DWORD moved = 0;
    const int r = mv::platform::disk_file_transfer(h, write, buffer, size, offset, &moved);
    if (r < 0) return r;
    if (done) *done = moved;
    if (overlapped) {
        // The error is saved before SetEvent, which may change the last error, and restored after
        // it. Success leaves 0.
        const DWORD error = r ? 0 : GetLastError();
        overlapped->InternalHigh = moved;
        // Internal is stored last, with release order, so a thread that sees the request completed
        // through the acquire load in HasOverlappedIoCompleted also sees the count in
        // InternalHigh. The event follows, so a woken waiter finds both.
        std::atomic_ref<ULONG_PTR>(overlapped->Internal)
            .store(r ? 0 : static_cast<std::uint32_t>(STATUS_UNSUCCESSFUL),
                   std::memory_order_release);
        if (overlapped->hEvent) SetEvent(overlapped->hEvent);
        SetLastError(error);
    }
    return r;
}

}  // namespace

bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped) {
    // atomic_ref needs a non-const object, hence the cast; nothing is written. Any value but
    // STATUS_PENDING counts as completed, so a zeroed OVERLAPPED that was never issued does too.
    auto v = std::atomic_ref<ULONG_PTR>(const_cast<OVERLAPPED*>(overlapped)->Internal)
                 .load(std::memory_order_acquire);
    return v != static_cast<std::uint32_t>(STATUS_PENDING);
}

HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES sa,
                  DWORD creation_disposition, DWORD flags_and_attributes, HANDLE) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Declared at function scope because name may point into it until the end of the call.
    std::string dos_device;
    if (dos_device_name(name, &dos_device)) name = dos_device.c_str();
    if (!is_device_name(name))
        return mv::platform::create_disk_file(name, access, share_mode, sa, creation_disposition,
                                              flags_and_attributes);
    size_t length = std::strlen(name);
    if (length > 1024) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int fd = mv::khost::connect_host(true);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    wire::OpenRecord rec{access,
                         share_mode,
                         creation_disposition,
                         flags_and_attributes,
                         static_cast<std::uint32_t>(length),
                         0};
    wire::PacketWriter w(wire::Type::Open, 0);
    // The name goes out without its terminator; the length in the record tells the host where it
    // ends.
    w.record(rec).bytes(name, length);
    wire::OpenReplyRecord reply{};
    // A lost connection or malformed reply becomes ERROR_GEN_FAILURE, while a refusal by the host,
    // handled below, keeps its own status translated to a Win32 error.
    if (!mv::khost::send_packet(fd, w.finish()) || !read_open_reply(fd, reply)) {
        mv::khost::close_host_socket(fd);
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    if (!NT_SUCCESS(reply.status)) {
        mv::khost::close_host_socket(fd);
        SetLastError(mv::platform::win32_error_from_ntstatus(reply.status));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = install(fd, reply, mv::platform::is_virtual_device_name(name));
    if (h != INVALID_HANDLE_VALUE) SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read,
              LPOVERLAPPED overlapped) {
    if (!buffer_ok(buffer, bytes_to_read)) return FALSE;
    // The drive is asked first. 0 or more is the final answer, so a failed disk read returns FALSE
    // here; only a negative result, meaning no disk file, goes on to the device path.
    if (int r = disk_transfer(file, false, buffer, bytes_to_read, bytes_read, overlapped); r >= 0)
        return r;
    Call c = transfer(file, true, buffer, bytes_to_read);
    c.bytes = bytes_read;
    c.overlapped = overlapped;
    return run(c);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPDWORD bytes_written,
               LPOVERLAPPED overlapped) {
    if (!buffer_ok(buffer, bytes_to_write)) return FALSE;
    if (int r = disk_transfer(file, true, const_cast<void*>(buffer), bytes_to_write, bytes_written,
                              overlapped);
        r >= 0)
        return r;
    Call c = transfer(file, false, buffer, bytes_to_write);
    c.bytes = bytes_written;
    c.overlapped = overlapped;
    return run(c);
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE routine) {
    if (!buffer_ok(buffer, bytes_to_read)) return FALSE;
    // The Ex forms have no count parameter, so bytes stays null; the count reaches the caller
    // through the OVERLAPPED and the routine.
    Call c = transfer(file, true, buffer, bytes_to_read);
    c.overlapped = overlapped;
    c.routine = routine;
    c.ex = true;
    return run(c);
}

BOOL WriteFileEx(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPOVERLAPPED overlapped,
                 LPOVERLAPPED_COMPLETION_ROUTINE routine) {
    if (!buffer_ok(buffer, bytes_to_write)) return FALSE;
    Call c = transfer(file, false, buffer, bytes_to_write);
    c.overlapped = overlapped;
    c.routine = routine;
    c.ex = true;
    return run(c);
}

// A call of a virtual device: its block (or none) and the buffer that word 2
// points to when word 0 gives it a length.
BOOL virtual_device_call(HANDLE device, DWORD function, void* in_buffer, LPDWORD bytes_returned,
                         LPOVERLAPPED overlapped) {
    namespace vw = mv::platform::vxd_wire;
    auto* block = static_cast<mv::platform::VxdBlock*>(in_buffer);
    vw::CallRecord rec{};
    void* buffer = nullptr;
    if (block) {
        // The record carries 32-bit words. The buffer address is therefore taken from the block
        // itself further down, not from the narrowed copy.
        for (int i = 0; i < 5; ++i) rec.word[i] = static_cast<std::uint32_t>(block->word[i]);
        // Both the length and the pointer must be nonzero for a buffer to be sent; otherwise
        // data_length stays 0 and only the words travel.
        if (block->word[0] && block->word[2]) {
            if (block->word[0] > vw::kMaxBuffer) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            buffer = reinterpret_cast<void*>(block->word[2]);
            rec.data_length = static_cast<std::uint32_t>(block->word[0]);
        }
    }
    // With word 0 at 16 and a buffer present, the input is the record followed by 16 bytes. The
    // same total is given to the host as both input and output size.
    DWORD size = static_cast<DWORD>(sizeof rec) + rec.data_length;
    std::vector<std::uint8_t> input(size);
    std::memcpy(input.data(), &rec, sizeof rec);
    if (buffer) std::memcpy(input.data() + sizeof rec, buffer, rec.data_length);
    Call c;
    c.handle = device;
    c.type = wire::Type::Ioctl;
    wire::IoctlRecord ioctl{function, size, size, GetCurrentThreadId()};
    c.body = body_of(ioctl, input.data(), input.size());
    c.vxd = true;
    c.vxd_block = block;
    c.vxd_buffer = buffer;
    c.vxd_buffer_size = rec.data_length;
    c.bytes = bytes_returned;
    c.overlapped = overlapped;
    return run(c);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size, LPVOID out_buffer,
                     DWORD out_size, LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
    {
        // Looked up without device_of so that a miss sets no error here; run() reports the invalid
        // handle later. For a virtual device the caller's in_size, out_buffer and out_size are not
        // used, since the block describes its own buffer.
        auto file = mv::platform::handle_lookup_as<DeviceFile>(device);
        if (file && file->usable() && file->virtual_device())
            return virtual_device_call(device, code, in_buffer, bytes_returned, overlapped);
    }
    if (!buffer_ok(in_buffer, in_size) || !buffer_ok(out_buffer, out_size)) return FALSE;
    Call c;
    c.handle = device;
    c.type = wire::Type::Ioctl;
    wire::IoctlRecord rec{code, in_size, out_size, GetCurrentThreadId()};
    c.body = body_of(rec, in_buffer, in_size);
    c.output = out_buffer;
    c.output_size = out_size;
    c.bytes = bytes_returned;
    c.overlapped = overlapped;
    return run(c);
}

// The result comes wholly from the OVERLAPPED; the handle is not consulted. The structure must
// therefore stay valid and unreused until this returns.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes_transferred,
                         BOOL wait) {
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!wait) {
        // A completion being stored holds the lock until its event is set and
        // its routine queued: a caller let go here finds all of it.
        std::lock_guard done(mv::platform::devio::completion_mutex());
        if (!HasOverlappedIoCompleted(overlapped)) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
    } else {
        // Every request completes in the end: by the device, by cancellation
        // or when its connection ends.
        mv::platform::devio::wait_for_completion(
            [overlapped] { return HasOverlappedIoCompleted(overlapped); });
    }
    // Stored on failure as well, so a request that ended with an error still reports its count.
    if (bytes_transferred) *bytes_transferred = static_cast<DWORD>(overlapped->InternalHigh);
    auto status = static_cast<NTSTATUS>(static_cast<std::uint32_t>(
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire)));
    if (NT_SUCCESS(status)) return TRUE;
    SetLastError(mv::platform::win32_error_from_ntstatus(status));
    (void)file;
    return FALSE;
}

// Only requests issued by the calling thread are affected. TRUE means the cancellation was asked
// for, whether or not anything was pending.
BOOL CancelIo(HANDLE file) {
    auto f = device_of(file);
    if (!f) return FALSE;
    f->cancel_thread(GetCurrentThreadId());
    return TRUE;
}

namespace mv::platform {

bool duplicate_device_handle(HANDLE device, DWORD target_pid, HANDLE* target_handle) {
    auto file = device_of(device);
    if (!file || !target_handle) {
        // A null file means device_of has already set ERROR_INVALID_HANDLE, which must not be
        // overwritten.
        if (file) SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (target_pid == GetCurrentProcessId()) {
        // Within one process no new connection is needed: the second handle refers to the same
        // DeviceFile and so shares its pending requests and signalled state.
        HANDLE h = handle_insert(file);
        if (!h) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        *target_handle = h;
        return true;
    }
    return file->duplicate_into_process(target_pid, target_handle);
}

bool duplicate_device_handle_from(DWORD source_pid, HANDLE source, HANDLE* target_handle) {
    if (!target_handle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (source_pid == GetCurrentProcessId())
        return duplicate_device_handle(source, source_pid, target_handle);
    // The cast yields null both when nothing was pulled and when the pulled object is not a device
    // file, so both cases end as an invalid handle.
    auto file = std::dynamic_pointer_cast<DeviceFile>(pull_handle_from_process(source_pid, source));
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    HANDLE h = handle_insert(file);
    if (!h) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    file->bind(h);
    *target_handle = h;
    return true;
}

// Answers 0 also for a file inherited through fork, and leaves the last error alone.
std::uint64_t device_file_id(HANDLE device) {
    auto file = handle_lookup_as<DeviceFile>(device);
    return file && file->usable() ? file->file_id() : 0;
}

}  // namespace mv::platform
