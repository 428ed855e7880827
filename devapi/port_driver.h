// The port interface of PvDrv's engine: one abstract back end that talks to
// the device, with one implementation for each kernel-side driver (the NT4
// driver LmNtDrv, the WDM drivers of Windows 2000 and later, the Windows 9x
// virtual device). Each operation is one device I/O control call on the one
// device handle the back end keeps; the queued ones (reads, writes and the
// two kinds of event request) take the caller's overlapped record, whose
// event the engine waits on.
//
// Results: 0 for success, a negative library code, or (NT4 and WDM) the
// positive Windows error code of the failed call. Direction 0 is the receive
// direction (device to computer), 1 the transmit direction.
#pragma once

#include "platform/core/win_types.h"
#include "platform/devio/devio.h"

namespace mv::pvdrv {

class PortDriver {
  public:
    enum class BackEndKind : LONG { VirtualDevice = 1, KernelDriver = 2 };

    virtual ~PortDriver() = default;
    PortDriver() = default;
    PortDriver(const PortDriver&) = delete;
    PortDriver& operator=(const PortDriver&) = delete;

    virtual LONG OpenDevice() = 0;
    virtual LONG CloseDevice() = 0;
    virtual LONG OpenPort(LONG open_value) = 0;
    virtual LONG ClosePort() = 0;
    virtual LONG Read(void* buffer, DWORD length, OVERLAPPED* overlapped) = 0;
    virtual LONG Write(void* buffer, DWORD length, OVERLAPPED* overlapped) = 0;
    virtual LONG QueueEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) = 0;
    virtual LONG QueueLongEvent(void* buffer, DWORD size, OVERLAPPED* overlapped) = 0;
    virtual LONG Command(BYTE command, BYTE parameter) = 0;
    virtual LONG GetVersion(LONG* version) = 0;
    virtual LONG HardwareReset() = 0;
    // all: the four queues; otherwise the read and write queues.
    virtual LONG SoftwareReset(bool all) = 0;
    virtual LONG SetVolume(LONG direction, LONG level) = 0;
    virtual LONG GetVolume(LONG direction, LONG* level) = 0;
    virtual LONG SetFlow(LONG direction, LONG on) = 0;
    virtual LONG SetFlag(BYTE flag, BYTE value) = 0;
    virtual LONG GetFlag(BYTE flag, BYTE* value) = 0;
    virtual LONG DriverCallback(LONG* result) = 0;
    virtual LONG CheckIrq(LONG irq) = 0;
    virtual BackEndKind Kind() = 0;
    virtual LONG GetDevType(LONG query) = 0;

    HANDLE device() const { return device_; }

  protected:
    HANDLE device_ = INVALID_HANDLE_VALUE;
};

}  // namespace mv::pvdrv
