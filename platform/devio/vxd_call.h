// Calls to a Windows 9x virtual device ("\\.\lumo.VXD").
//
// On Windows 9x a program opens a dynamically loaded virtual device with
// CreateFile("\\.\<name>.VXD", 0, 0, null, CREATE_NEW,
// FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OVERLAPPED, 0) and calls it with
// DeviceIoControl(handle, function, block, 0, null, 0, ...): the input
// pointer addresses the device's parameter block of five words, which the
// device reads and writes in the caller's memory. Here the device lives in
// the kernel host, so the call carries the block there and back: the five
// words and, when word 0 and word 2 are both non-zero, the buffer of word 0
// bytes that word 2 points to (audio and event buffers). In the caller's
// process the words are pointer-sized, so that word 2 can hold a buffer's
// address; on their way they are 32-bit.
//
// What comes back: a call without an overlapped record gets the five words
// written back (word 2 keeps the caller's pointer); every call gets its
// buffer written back when the device completes it. A virtual device may
// leave a queued request uncompleted for good (as the lumo device does with
// the requests a reset throws away): nothing of the caller's is touched then,
// and its overlapped record stays pending. Closing the handle forgets what
// is still pending the same way; nothing is written afterwards.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/win_types.h"

namespace mv::platform {

// The parameter block as the caller holds it.
struct VxdBlock {
    ULONG_PTR word[5];
};

namespace vxd_wire {

// The largest buffer a call carries.
inline constexpr std::uint32_t kMaxBuffer = 32768;

// The request's input in the kernel host, followed by data_length bytes.
struct CallRecord {
    std::uint32_t word[5];
    std::uint32_t data_length;
    std::uint32_t reserved[2];
};
static_assert(sizeof(CallRecord) == 32);
static_assert(offsetof(CallRecord, data_length) == 20);

// The device's answer (the request's output), followed by data_length
// bytes. `status` is the call's NTSTATUS; STATUS_PENDING says the device
// will never complete it.
struct ReplyRecord {
    std::int32_t status;
    std::uint32_t information;  // bytes transferred
    std::uint32_t word[5];
    std::uint32_t data_length;
};
static_assert(sizeof(ReplyRecord) == 32);
static_assert(offsetof(ReplyRecord, word) == 8 && offsetof(ReplyRecord, data_length) == 28);

}  // namespace vxd_wire

// True when `name` names a virtual device ("\\.\<name>.VXD", any case).
inline bool is_virtual_device_name(const char* name) {
    if (!name || std::strncmp(name, "\\\\.\\", 4) != 0) return false;
    std::size_t n = std::strlen(name);
    return n > 8 && strcasecmp(name + n - 4, ".vxd") == 0;
}

}  // namespace mv::platform
