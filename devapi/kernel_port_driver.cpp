/*
 * Carries out port operations as device I/O control calls on one handle, which OpenPath stores and
 * CloseHandleOf gives up. The operations pack their arguments into a small input buffer, go
 * through control(), and unpack the answer only when that returned PV_OK. A back end built with
 * handle checking turns calls away while the handle is invalid; one built without it passes them
 * on to Windows, which reports the error.
 */
#include "devapi/kernel_port_driver.h"

#include <cstring>

#include "devapi/pvdrv_api.h"
#include "kernel/core/lumo_codes.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"

namespace mv::pvdrv {
namespace {

// The function number the 9x virtual device gives the interrupt check, sent
// as it stands: the kernel drivers do not serve it.
constexpr DWORD kCheckIrqCode = 0x30;

// Direction 0 is receive; any other value counts as transmit.
DWORD direction_bit(LONG direction) {
    return direction == 0 ? kernel::kReceiveBit : kernel::kTransmitBit;
}

}  // namespace

// The handle is stored only on success, so a failed open leaves device_ as it was. A handle
// already held must be closed first, since it would be overwritten here.
LONG KernelPortDriver::OpenPath(const char* path) {
    HANDLE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, 0);
    if (h == INVALID_HANDLE_VALUE) return PV_ERR_DEVICE;
    device_ = h;
    return PV_OK;
}

LONG KernelPortDriver::CloseHandleOf() {
    HANDLE h = device_;
    // Cleared before the close, so that the member is invalid even when CloseHandle fails.
    device_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) ? PV_OK : PV_ERR_DEVICE;
}

LONG KernelPortDriver::control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                               OVERLAPPED* overlapped) {
    DWORD returned = 0;
    if (DeviceIoControl(device_, code, const_cast<void*>(in), in_size, out, out_size, &returned,
                        overlapped))
        return PV_OK;
    DWORD error = GetLastError();
    // A pending request was accepted, so for an overlapped call PV_OK means queued or finished,
    // not that data has arrived. The byte count is then fetched through the overlapped record,
    // which is why `returned` is dropped.
    return error == ERROR_IO_PENDING ? PV_OK : static_cast<LONG>(error);
}

LONG KernelPortDriver::OpenPort(LONG) {
    if (unusable()) return PV_ERR_DEVICE;
    DWORD result = 0;
    return control(kernel::LUMO_OPEN_PORT, nullptr, 0, &result, sizeof result);
}

// Unlike the other operations, this one succeeds without a device: nothing is left to close.
LONG KernelPortDriver::ClosePort() {
    if (unusable()) return PV_OK;
    DWORD result = 0;
    return control(kernel::LUMO_CLOSE_PORT, nullptr, 0, &result, sizeof result);
}

LONG KernelPortDriver::Read(void* buffer, DWORD length, OVERLAPPED* overlapped) {
    if (unusable()) return PV_ERR_DEVICE;
    return control(kernel::LUMO_READ, nullptr, 0, buffer, length, overlapped);
}

LONG KernelPortDriver::Write(void* buffer, DWORD length, OVERLAPPED* overlapped) {
    if (unusable()) return PV_ERR_DEVICE;
    // The data travels as the input buffer here and as the output buffer in Read. In both cases
    // buffer and record must stay valid until the request ends.
    return control(kernel::LUMO_WRITE, buffer, length, nullptr, 0, overlapped);
}

LONG KernelPortDriver::QueueEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) {
    if (unusable()) return PV_ERR_DEVICE;
    return control(kernel::LUMO_EVENT, nullptr, 0, buffer, size, overlapped);
}

LONG KernelPortDriver::QueueLongEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) {
    if (unusable()) return PV_ERR_DEVICE;
    return control(kernel::LUMO_LONG_EVENT, nullptr, 0, buffer, size, overlapped);
}

LONG KernelPortDriver::Command(BYTE command, BYTE parameter) {
    if (unusable()) return PV_ERR_DEVICE;
    BYTE in[2] = {command, parameter};
    return control(kernel::LUMO_COMMAND, in, sizeof in, nullptr, 0);
}

LONG KernelPortDriver::GetVersion(LONG* version) {
    if (unusable()) return PV_ERR_DEVICE;
    DWORD value = 0;
    LONG r = control(kernel::LUMO_GET_VERSION, nullptr, 0, &value, sizeof value);
    if (r == PV_OK && version) *version = static_cast<LONG>(value);
    return r;
}

LONG KernelPortDriver::HardwareReset() {
    if (unusable()) return PV_ERR_DEVICE;
    return control(kernel::LUMO_RESET, nullptr, 0, nullptr, 0);
}

LONG KernelPortDriver::SoftwareReset(bool all) {
    if (unusable()) return PV_ERR_DEVICE;
    // 15 is binary 1111 and 3 is 0011, so the full reset includes everything the smaller one asks
    // for.
    DWORD mask = all ? 15 : 3;
    return control(kernel::LUMO_RESET_EX, &mask, sizeof mask, nullptr, 0);
}

LONG KernelPortDriver::SetVolume(LONG direction, LONG level) {
    if (unusable()) return PV_ERR_DEVICE;
    // The level is added without masking, so it must leave the direction bit clear for the sum to
    // hold both.
    DWORD word = direction_bit(direction) + static_cast<DWORD>(level);
    return control(kernel::LUMO_SET_VOLUME, &word, sizeof word, nullptr, 0);
}

LONG KernelPortDriver::GetVolume(LONG direction, LONG* level) {
    if (unusable()) return PV_ERR_DEVICE;
    DWORD word = 0;
    LONG r = control(kernel::LUMO_GET_VOLUME, nullptr, 0, &word, sizeof word);
    // One word carries both levels: for 0x00400020, direction 0 gives 0x40 (64) and any other
    // direction gives 0x20 (32).
    if (r == PV_OK && level)
        *level = static_cast<LONG>(direction == 0 ? (word >> 16) & 0xFF : word & 0xFF);
    return r;
}

LONG KernelPortDriver::SetFlow(LONG direction, LONG on) {
    if (unusable()) return PV_ERR_DEVICE;
    DWORD word = direction_bit(direction) + static_cast<DWORD>(on);
    return control(kernel::LUMO_FLOW_CONTROL, &word, sizeof word, nullptr, 0);
}

LONG KernelPortDriver::SetFlag(BYTE flag, BYTE value) {
    if (unusable()) return PV_ERR_DEVICE;
    BYTE in[2] = {flag, value};
    return control(kernel::LUMO_SET_FLAG, in, sizeof in, nullptr, 0);
}

LONG KernelPortDriver::GetFlag(BYTE flag, BYTE* value) {
    if (unusable()) return PV_ERR_DEVICE;
    BYTE out = 0;
    // The flag number goes in as one byte and its value comes back as one byte, stored for the
    // caller only on success.
    LONG r = control(kernel::LUMO_GET_FLAG, &flag, 1, &out, 1);
    if (r == PV_OK && value) *value = out;
    return r;
}

LONG KernelPortDriver::DriverCallback(LONG*) {
    if (unusable()) return PV_ERR_DEVICE;
    return PV_OK;
}

LONG KernelPortDriver::CheckIrq(LONG irq) {
    if (unusable()) return PV_ERR_DEVICE;
    DWORD number = static_cast<DWORD>(irq);
    return control(kCheckIrqCode, &number, sizeof number, nullptr, 0);
}

LONG KernelPortDriver::GetDevType(LONG) {
    if (unusable()) return PV_ERR_DEVICE;
    return PV_OK;
}

// LmNtDrv.

NtPortDriver::~NtPortDriver() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandleOf();
}

LONG NtPortDriver::OpenDevice() {
    return OpenPath("\\\\.\\LmDevice0");
}

LONG NtPortDriver::CloseDevice() {
    return CloseHandleOf();
}

}  // namespace mv::pvdrv
