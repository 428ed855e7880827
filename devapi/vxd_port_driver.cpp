/*
 * Drives the port through a Windows 9x virtual device, turning each operation into a
 * DeviceIoControl call with a function number and, except for closing the port, a five-word block.
 * Arguments go in the first three words, answers come back in word 0 or 1, and a failing device
 * may leave its own code in word 3. OpenDevice must succeed first, since the other methods use the
 * handle it stores in device_. Most methods go through call, which turns the outcome into a PV_
 * result.
 */
#include "devapi/vxd_port_driver.h"

#include "devapi/pvdrv_api.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/vxd_call.h"

namespace mv::pvdrv {
namespace {

using platform::VxdBlock;

// The virtual device's function numbers.
namespace fn {
constexpr DWORD kOpenPort = 16;
constexpr DWORD kClosePort = 17;
constexpr DWORD kRead = 18;
constexpr DWORD kWrite = 19;
constexpr DWORD kEvent = 20;
constexpr DWORD kCommand = 21;
constexpr DWORD kSoftwareReset = 24;
constexpr DWORD kHardwareReset = 25;
constexpr DWORD kGetVersion = 32;
constexpr DWORD kLongEvent = 33;
constexpr DWORD kSetVolume = 34;
constexpr DWORD kCheckIrq = 48;
constexpr DWORD kGetDevType = 49;
constexpr DWORD kGetVolume = 81;
constexpr DWORD kSetFlow = 82;
constexpr DWORD kSetFlag = 128;
constexpr DWORD kGetFlag = 129;
constexpr DWORD kDriverCallback = 144;
}  // namespace fn

// block_of sets this word to 0, so a nonzero value after a failed call was put there by the
// device.
constexpr int kResultWord = 3;

VxdBlock block_of(ULONG_PTR w0 = 0, ULONG_PTR w1 = 0, ULONG_PTR w2 = 0) {
    return VxdBlock{{w0, w1, w2, 0, 0}};
}

ULONG_PTR address(const void* p) {
    return reinterpret_cast<ULONG_PTR>(p);
}

}  // namespace

VxdPortDriver::~VxdPortDriver() {
    if (device_ != INVALID_HANDLE_VALUE) CloseDevice();
}

// One call of a function with its block. A queued request the device took
// (ERROR_IO_PENDING) has succeeded; a failure answers the device's own
// result word, or -3 when it set none.
static LONG call(HANDLE device, DWORD function, VxdBlock* block, OVERLAPPED* overlapped = nullptr) {
    DWORD returned = 0;
    // The block is passed with a size of 0 and no output buffer: the device works on it through
    // the pointer, and callers read answers from the same block.
    if (DeviceIoControl(device, function, block, 0, nullptr, 0, &returned, overlapped))
        return PV_OK;
    if (GetLastError() == ERROR_IO_PENDING) return PV_OK;
    LONG result = block ? static_cast<LONG>(block->word[kResultWord]) : 0;
    return result != 0 ? result : PV_ERR_FAILED;
}

LONG VxdPortDriver::OpenDevice() {
    // For a .VXD name, Windows 9x loads the device on this open, and the delete-on-close flag
    // unloads it with the handle. The overlapped flag lets reads, writes and event requests be
    // queued.
    HANDLE h = CreateFile("\\\\.\\lumo.VXD", 0, 0, nullptr, CREATE_NEW,
                          FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OVERLAPPED, 0);
    if (h == INVALID_HANDLE_VALUE) return PV_ERR_DEVICE;
    // Must be stored before GetVersion, which calls through device_.
    device_ = h;
    LONG version = 0;
    GetVersion(&version);
    // version stays 0 when the query fails, so a device that cannot tell its version is closed and
    // reported like one that is too old.
    if (version < kMinimumVersion) {
        CloseDevice();
        return PV_ERR_OLD_DRIVER;
    }
    return PV_OK;
}

LONG VxdPortDriver::CloseDevice() {
    HANDLE h = device_;
    // Cleared before the close, so the destructor does not close the handle again even when
    // CloseHandle fails.
    device_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) ? PV_OK : PV_ERR_DEVICE;
}

LONG VxdPortDriver::OpenPort(LONG open_value) {
    // Goes in word 2, not word 0. The DWORD cast keeps a negative value from being sign-extended
    // where ULONG_PTR is 64 bits: -1 is sent as 0xFFFFFFFF.
    VxdBlock b = block_of(0, 0, static_cast<DWORD>(open_value));
    return call(device_, fn::kOpenPort, &b);
}

LONG VxdPortDriver::ClosePort() {
    DWORD returned = 0;
    // With no block there is no result word to read, so every failure is PV_ERR_FAILED.
    return DeviceIoControl(device_, fn::kClosePort, nullptr, 0, nullptr, 0, &returned, nullptr)
               ? PV_OK
               : PV_ERR_FAILED;
}

LONG VxdPortDriver::Read(void* buffer, DWORD length, OVERLAPPED* overlapped) {
    // Rounds the length down to a multiple of 10: 64 asks for 60 bytes, and anything below 10 asks
    // for 0.
    VxdBlock b = block_of(length - length % 10, 0, address(buffer));
    return call(device_, fn::kRead, &b, overlapped);
}

LONG VxdPortDriver::Write(void* buffer, DWORD length, OVERLAPPED* overlapped) {
    VxdBlock b = block_of(length - length % 10, 0, address(buffer));
    return call(device_, fn::kWrite, &b, overlapped);
}

LONG VxdPortDriver::QueueEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) {
    // The size is sent as given, without the rounding that Read and Write apply.
    VxdBlock b = block_of(size, 0, address(buffer));
    return call(device_, fn::kEvent, &b, overlapped);
}

LONG VxdPortDriver::QueueLongEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) {
    VxdBlock b = block_of(size, 0, address(buffer));
    return call(device_, fn::kLongEvent, &b, overlapped);
}

LONG VxdPortDriver::Command(BYTE command, BYTE parameter) {
    VxdBlock b = block_of(command, parameter);
    return call(device_, fn::kCommand, &b);
}

LONG VxdPortDriver::GetVersion(LONG* version) {
    VxdBlock b = block_of();
    LONG r = call(device_, fn::kGetVersion, &b);
    // The caller's variable is written only on success, so a default set beforehand survives a
    // failure; OpenDevice and DriverCallback rely on that.
    if (r == PV_OK && version) *version = static_cast<LONG>(b.word[0]);
    return r;
}

LONG VxdPortDriver::HardwareReset() {
    VxdBlock b = block_of();
    return call(device_, fn::kHardwareReset, &b);
}

LONG VxdPortDriver::SoftwareReset(bool) {
    VxdBlock b = block_of();
    return call(device_, fn::kSoftwareReset, &b);
}

LONG VxdPortDriver::SetVolume(LONG direction, LONG level) {
    VxdBlock b = block_of(static_cast<DWORD>(direction), static_cast<DWORD>(level));
    return call(device_, fn::kSetVolume, &b);
}

LONG VxdPortDriver::GetVolume(LONG direction, LONG* level) {
    VxdBlock b = block_of(static_cast<DWORD>(direction));
    LONG r = call(device_, fn::kGetVolume, &b);
    // Word 0 carried the direction in; the level comes back in word 1.
    if (r == PV_OK && level) *level = static_cast<LONG>(b.word[1]);
    return r;
}

LONG VxdPortDriver::SetFlow(LONG direction, LONG on) {
    VxdBlock b = block_of(static_cast<DWORD>(direction), static_cast<DWORD>(on));
    return call(device_, fn::kSetFlow, &b);
}

LONG VxdPortDriver::SetFlag(BYTE flag, BYTE value) {
    VxdBlock b = block_of(flag, value);
    return call(device_, fn::kSetFlag, &b);
}

LONG VxdPortDriver::GetFlag(BYTE flag, BYTE* value) {
    VxdBlock b = block_of(flag);
    LONG r = call(device_, fn::kGetFlag, &b);
    // Only the low byte of word 1 is the value: 0x101 would give 0x01.
    if (r == PV_OK && value) *value = static_cast<BYTE>(b.word[1] & 0xFF);
    return r;
}

LONG VxdPortDriver::DriverCallback(LONG* result) {
    LONG version = 0;
    GetVersion(&version);
    // A failed version query leaves 0 here and also ends as PV_ERR_OLD_DRIVER, before the callback
    // function is called.
    if (version < kCallbackVersion) return PV_ERR_OLD_DRIVER;
    VxdBlock b = block_of(static_cast<DWORD>(version));
    DWORD returned = 0;
    // Called directly instead of through call, so the device's result word is not consulted and a
    // failure is always PV_ERR_FAILED.
    if (!DeviceIoControl(device_, fn::kDriverCallback, &b, 0, nullptr, 0, &returned, nullptr))
        return PV_ERR_FAILED;
    if (result) *result = static_cast<LONG>(b.word[1]);
    return PV_OK;
}

LONG VxdPortDriver::CheckIrq(LONG irq) {
    VxdBlock b = block_of(static_cast<DWORD>(irq));
    // Nothing is read back on success; a refusal reaches the caller as the device's result word,
    // or PV_ERR_FAILED when that is 0.
    return call(device_, fn::kCheckIrq, &b);
}

LONG VxdPortDriver::GetDevType(LONG query) {
    VxdBlock b = block_of(static_cast<DWORD>(query));
    return call(device_, fn::kGetDevType, &b);
}

}  // namespace mv::pvdrv
