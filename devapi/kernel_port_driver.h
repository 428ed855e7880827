// The back ends of the kernel drivers: the NT4 driver LmNtDrv
// ("\\.\LmDevice0") and, on Windows 2000 and later, the WDM drivers found by
// their device interface (the PC card's KdxVelorand, or the serial model's
// WDM driver). Every operation but the open and close of the device is one
// device I/O control call with the drivers' LUMO_ codes; a call that
// succeeds, or fails with ERROR_IO_PENDING, gives 0, any other failure the
// Windows error code. The calls without an overlapped record are
// synchronous and their output is read at once.
#pragma once

#include "devapi/port_driver.h"

namespace mv::pvdrv {

class KernelPortDriver : public PortDriver {
  public:
    LONG OpenPort(LONG open_value) override;
    LONG ClosePort() override;
    LONG Read(void* buffer, DWORD length, OVERLAPPED* overlapped) override;
    LONG Write(void* buffer, DWORD length, OVERLAPPED* overlapped) override;
    LONG QueueEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) override;
    LONG QueueLongEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) override;
    LONG Command(BYTE command, BYTE parameter) override;
    LONG GetVersion(LONG* version) override;
    LONG HardwareReset() override;
    LONG SoftwareReset(bool all) override;
    LONG SetVolume(LONG direction, LONG level) override;
    LONG GetVolume(LONG direction, LONG* level) override;
    LONG SetFlow(LONG direction, LONG on) override;
    LONG SetFlag(BYTE flag, BYTE value) override;
    LONG GetFlag(BYTE flag, BYTE* value) override;
    // Not served by the kernel drivers: 0, the output untouched.
    LONG DriverCallback(LONG* result) override;
    // Sent as control code 0x30, which the kernel drivers refuse.
    LONG CheckIrq(LONG irq) override;
    BackEndKind Kind() override { return BackEndKind::KernelDriver; }
    // Always 0 (read by the hidden application as "a PC card is present").
    LONG GetDevType(LONG query) override;

  protected:
    // With `checks_handle` every operation first asks for an open device
    // handle (the WDM back end).
    explicit KernelPortDriver(bool checks_handle) : checks_handle_(checks_handle) {}

    // Opens a device path for reading and writing, unshared, existing only,
    // overlapped; -4 on failure.
    LONG OpenPath(const char* path);
    // Closes the handle; -4 when that fails. The handle is invalid after.
    LONG CloseHandleOf();

  private:
    LONG control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                 OVERLAPPED* overlapped = nullptr);
    bool unusable() const { return checks_handle_ && device_ == INVALID_HANDLE_VALUE; }

    bool checks_handle_;
};

// LmNtDrv on NT4: "\\.\LmDevice0".
class NtPortDriver : public KernelPortDriver {
  public:
    NtPortDriver() : KernelPortDriver(false) {}
    ~NtPortDriver() override;
    LONG OpenDevice() override;
    LONG CloseDevice() override;
};

// The WDM drivers on Windows 2000 and later, by device interface: the PC
// card's when the hidden application's "Com-Port" is 0 (or missing), the
// serial model's otherwise.
class WdmPortDriver : public KernelPortDriver {
  public:
    WdmPortDriver() : KernelPortDriver(true) {}
    ~WdmPortDriver() override;
    LONG OpenDevice() override;
    LONG CloseDevice() override;
};

}  // namespace mv::pvdrv
