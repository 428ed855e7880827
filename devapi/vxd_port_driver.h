// The back end of the Windows 9x virtual device "\\.\lumo.VXD": each
// operation is one call of the device's function number with its parameter
// block of five words (platform/devio/vxd_call.h). A call that succeeds gives
// 0; one that fails gives the result word when the device set it, else -3.
// The device does not complete the requests a reset cancels, so the engine
// returns those buffers itself (Kind 1).
#pragma once

#include "devapi/port_driver.h"

namespace mv::pvdrv {

class VxdPortDriver : public PortDriver {
  public:
    // The oldest device version this library works with, and the one that
    // has the driver callback.
    static constexpr LONG kMinimumVersion = 3013;
    static constexpr LONG kCallbackVersion = 3025;

    ~VxdPortDriver() override;

    LONG OpenDevice() override;
    LONG CloseDevice() override;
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
    LONG DriverCallback(LONG* result) override;
    LONG CheckIrq(LONG irq) override;
    BackEndKind Kind() override { return BackEndKind::VirtualDevice; }
    LONG GetDevType(LONG query) override;
};

}  // namespace mv::pvdrv
