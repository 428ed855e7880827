// Device I/O: device handles and the requests made on them.
//
// CreateFile on a device name ("\\.\LmDevice0") or a device interface path
// ("\\?\hid#vid_0bef&pid_0005#...#{4d1e55b2-...}") opens the device in the
// session's kernel host (started on demand); each open is one connection to
// the host, and every request on it (ReadFile, WriteFile, DeviceIoControl)
// goes there with an id whose completion comes back on the same connection.
//
// A handle opened without FILE_FLAG_OVERLAPPED does synchronous I/O: each
// call waits for its completion. One opened with it does overlapped I/O: a
// call answers FALSE with ERROR_IO_PENDING once the request is on its way
// (only a request refused before it is sent fails at once), and the
// completion stores status and count in the OVERLAPPED (Internal,
// InternalHigh), signals its hEvent (SetEvent) and the device handle, and,
// for ReadFileEx and WriteFileEx, queues the completion routine to the
// issuing thread, which runs it in an alertable wait. A call on an
// overlapped handle without an OVERLAPPED waits for its completion as on a
// synchronous handle.
//
// Cancellation: CancelIo cancels the calling thread's requests on a handle;
// a thread's requests are cancelled when it ends; closing the last handle of
// an open (in this process) cancels what it has pending, and those requests
// complete with ERROR_OPERATION_ABORTED and 0 bytes. DuplicateHandle of a
// device handle into another process gives that process a connection of its
// own joined to the same open device; the device's clean-up comes when the
// last handle anywhere is closed. Statuses of the kernel side become Win32
// errors through win32_error_from_ntstatus (core/last_error.h).
//
// The DOS names COM1 to COM9 (a colon after them allowed) are the devices
// "\\.\COM1" to "\\.\COM9"; a port above 9 is opened by its device name only.
//
// A Windows 9x virtual device ("\\.\lumo.VXD") is opened and called the 9x
// way: DeviceIoControl carries its parameter block (vxd_call.h).
//
// Names other than device names are not files of this facility: CreateFile
// fails on them with ERROR_PATH_NOT_FOUND.
#pragma once

#include "platform/core/file_attributes.h"
#include "platform/core/handle_table.h"  // CloseHandle
#include "platform/core/win_types.h"

// Device control codes: device type, access, function and method.
inline constexpr DWORD FILE_DEVICE_KEYBOARD = 0x0000000Bu;
inline constexpr DWORD FILE_DEVICE_UNKNOWN = 0x00000022u;
inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD METHOD_IN_DIRECT = 1;
inline constexpr DWORD METHOD_OUT_DIRECT = 2;
inline constexpr DWORD METHOD_NEITHER = 3;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;
inline constexpr DWORD CTL_CODE(DWORD device_type, DWORD function, DWORD method, DWORD access) {
    return (device_type << 16) | (access << 14) | (function << 2) | method;
}

struct OVERLAPPED {
    ULONG_PTR Internal;      // the request's status while and after it runs
    ULONG_PTR InternalHigh;  // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using LPOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD error_code, DWORD bytes_transferred,
                                                 LPOVERLAPPED overlapped);

// True once the request behind the OVERLAPPED has completed.
bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped);

HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES sa,
                  DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPDWORD bytes_written,
               LPOVERLAPPED overlapped);
BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE routine);
BOOL WriteFileEx(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPOVERLAPPED overlapped,
                 LPOVERLAPPED_COMPLETION_ROUTINE routine);
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size, LPVOID out_buffer,
                     DWORD out_size, LPDWORD bytes_returned, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes_transferred,
                         BOOL wait);
BOOL CancelIo(HANDLE file);

namespace mv::platform {

// Makes a handle to the same open device in process `target_pid` of the
// session and answers its value there (DuplicateHandle into another process
// comes here through the handle's duplicate_into_process). The other process
// uses the value as it is: its first use joins it to the open device.
bool duplicate_device_handle(HANDLE device, DWORD target_pid, HANDLE* target_handle);

// Makes a handle in this process to the open that handle `source` of process
// `source_pid` names (DuplicateHandle from another process into this one, as
// a process does that reaches a device another process opened).
bool duplicate_device_handle_from(DWORD source_pid, HANDLE source, HANDLE* target_handle);

// The open file a device handle names in the kernel host (0 when the handle
// is no device handle): device notices registered on a handle name it.
std::uint64_t device_file_id(HANDLE device);

}  // namespace mv::platform
