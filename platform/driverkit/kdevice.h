// A device object of a kernel driver: its name and flags, and the dispatch
// of the requests that the kernel host carries to it onto the driver's
// member functions (create, close, clean-up, read, write, device control).
//
// A handler answers the request's status: STATUS_PENDING when it keeps the
// request (marked pending) to complete later, else the status the framework
// completes it with (with irp->information() bytes). A handler may complete
// the request itself and answer the same status.
//
// The device counts its open files: a create that succeeds opens one, its
// close ends it. A driver is not unloaded while one of its devices is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/driverkit/irp.h"
#include "platform/kernelhost/device.h"

namespace mv::dk {

class DriverObject;

// Device flags.
inline constexpr DWORD DO_BUFFERED_IO = 0x00000004;
inline constexpr DWORD DO_EXCLUSIVE = 0x00000008;

class Device : public khost::Device {
  public:
    // `name` is the device object's name ("\Device\LmDevice0").
    Device(DriverObject& driver, std::string name, DWORD device_type, DWORD flags);
    ~Device() override;

    DriverObject& driver() const { return driver_; }
    DWORD device_type() const { return device_type_; }
    DWORD flags() const { return flags_; }
    int open_files() const { return open_files_.load(); }
    // Requests dispatched and not yet completed.
    std::size_t outstanding();

    void dispatch(const khost::RequestPtr& request) final;

  protected:
    virtual NTSTATUS Create(Irp* irp) { return irp->status() = STATUS_SUCCESS; }
    virtual NTSTATUS Close(Irp* irp) { return irp->status() = STATUS_SUCCESS; }
    virtual NTSTATUS CleanUp(Irp* irp) { return irp->status() = STATUS_SUCCESS; }
    virtual NTSTATUS Read(Irp*) { return STATUS_INVALID_DEVICE_REQUEST; }
    virtual NTSTATUS Write(Irp*) { return STATUS_INVALID_DEVICE_REQUEST; }
    virtual NTSTATUS DeviceControl(Irp*) { return STATUS_INVALID_DEVICE_REQUEST; }

  private:
    friend class Irp;
    void forget(Irp* irp);

    DriverObject& driver_;
    DWORD device_type_;
    DWORD flags_;
    std::atomic<int> open_files_{0};
    std::mutex mutex_;  // outstanding_
    std::unordered_map<Irp*, std::shared_ptr<Irp>> outstanding_;
};

}  // namespace mv::dk
