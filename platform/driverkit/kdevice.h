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
//
// Plug and play: devices form stacks, a function driver's device attached
// on top of the bus's device for the hardware (attach_to). Plug-and-play
// and power requests go to the top of the stack and are handled at once:
// a handler answers the status, and passing a request down answers what
// the lower device answers (the framework completes it with that). Pnp()
// dispatches the plug-and-play minor functions to member functions:
//
//   start               passed down first; then OnStartDevice
//   query stop, cancel stop, query remove, cancel remove
//                       OnQueryStopDevice ... (default: DefaultPnp)
//   stop                OnStopDevice, then passed down (a driver that holds
//                       requests while stopped calls hold_requests there,
//                       and accept_requests when it starts again)
//   surprise removal    the device refuses requests (STATUS_DELETE_PENDING),
//                       OnSurpriseRemoval, then passed down
//   remove              the device refuses requests, OnRemoveDevice, passed
//                       down; then detached from the stack and given up by
//                       its driver (it goes when its last file goes)
//   any other           DefaultPnp: passed down unchanged
// and Power() to DefaultPower: the next power request of the stack may
// start, and this one is passed down unchanged.
//
// Requests of processes pass a gate: while the device accepts them they are
// dispatched; while it holds them (a stopped device) they wait, cancelable,
// until it accepts them again; while it refuses them (a removed device)
// they fail. Clean-up and close always pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/guid.h"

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

    // The device stack.
    void attach_to(std::shared_ptr<Device> lower);
    void detach();
    Device* lower_device() const { return lower_.get(); }
    Device* upper_device() const { return upper_; }
    // The top of the stack this device is in.
    Device* stack_top();

    // Device interfaces of a plug-and-play device, published with its node
    // once it has started.
    void register_interface(const GUID& interface_class) { interfaces_.push_back(interface_class); }
    const std::vector<GUID>& registered_interfaces() const { return interfaces_; }

    // The gate for requests of processes.
    void accept_requests();
    void hold_requests();
    void refuse_requests(NTSTATUS status);
    std::size_t held_requests();

    // A plug-and-play or power request of the kernel, sent to this device
    // (the top of its stack): handled and completed. Answers the status.
    NTSTATUS call(Irp* irp);
    // The handlers (answer the status; never complete the request).
    virtual NTSTATUS Pnp(Irp* irp);
    virtual NTSTATUS Power(Irp* irp) { return DefaultPower(irp); }

    // Lets the next power request of the stack start (each power request's
    // handler calls it once).
    static void StartNextPowerIrp(Irp* irp);

  protected:
    virtual NTSTATUS OnStartDevice(Irp*) { return STATUS_SUCCESS; }
    virtual NTSTATUS OnStopDevice(Irp*) { return STATUS_SUCCESS; }
    virtual NTSTATUS OnSurpriseRemoval(Irp*) { return STATUS_SUCCESS; }
    virtual NTSTATUS OnRemoveDevice(Irp*) { return STATUS_SUCCESS; }
    virtual NTSTATUS OnQueryStopDevice(Irp* irp) { return DefaultPnp(irp); }
    virtual NTSTATUS OnCancelStopDevice(Irp* irp) { return DefaultPnp(irp); }
    virtual NTSTATUS OnQueryRemoveDevice(Irp* irp) { return DefaultPnp(irp); }
    virtual NTSTATUS OnCancelRemoveDevice(Irp* irp) { return DefaultPnp(irp); }
    // Passed to the lower device (at the bottom: the request's status).
    NTSTATUS DefaultPnp(Irp* irp);
    NTSTATUS DefaultPower(Irp* irp);

    virtual NTSTATUS Create(Irp* irp) { return irp->status() = STATUS_SUCCESS; }
    virtual NTSTATUS Close(Irp* irp) { return irp->status() = STATUS_SUCCESS; }
    virtual NTSTATUS CleanUp(Irp* irp) { return irp->status() = STATUS_SUCCESS; }
    virtual NTSTATUS Read(Irp*) { return STATUS_INVALID_DEVICE_REQUEST; }
    virtual NTSTATUS Write(Irp*) { return STATUS_INVALID_DEVICE_REQUEST; }
    virtual NTSTATUS DeviceControl(Irp*) { return STATUS_INVALID_DEVICE_REQUEST; }

  private:
    friend class Irp;
    void forget(Irp* irp);
    void run(const khost::RequestPtr& request);
    void release_held(bool dispatch_them, NTSTATUS status);

    DriverObject& driver_;
    DWORD device_type_;
    DWORD flags_;
    std::atomic<int> open_files_{0};
    std::mutex mutex_;  // outstanding_
    std::unordered_map<Irp*, std::shared_ptr<Irp>> outstanding_;

    std::shared_ptr<Device> lower_;
    Device* upper_ = nullptr;
    std::vector<GUID> interfaces_;

    enum class Gate { Accepting, Holding, Refusing };
    std::mutex gate_mutex_;  // gate_, refuse_status_, held_
    Gate gate_ = Gate::Accepting;
    NTSTATUS refuse_status_ = STATUS_SUCCESS;
    std::deque<khost::RequestPtr> held_;
};

}  // namespace mv::dk
