/*
 * Carries process requests through a gate to the driver's handlers, and kernel plug-and-play and
 * power requests down a device stack. dispatch() refuses, parks or runs a request according to the
 * gate; run() wraps it in an Irp, keeps that in outstanding_ until Irp::complete() calls forget(),
 * and picks the handler. mutex_ guards outstanding_ and gate_mutex_ guards the gate with its
 * parked requests; handlers run with neither held.
 */
#include "platform/driverkit/kdevice.h"

#include "platform/driverkit/driver.h"
#include "platform/driverkit/kernel.h"

namespace mv::dk {

Device::Device(DriverObject& driver, std::string name, DWORD device_type, DWORD flags)
    : khost::Device(std::move(name), (flags & DO_EXCLUSIVE) ? Sharing::Exclusive : Sharing::Shared),
      driver_(driver),
      device_type_(device_type),
      flags_(flags) {}

Device::~Device() = default;

std::size_t Device::outstanding() {
    std::lock_guard lock(mutex_);
    return outstanding_.size();
}

void Device::forget(Irp* irp) {
    std::shared_ptr<Irp> last;
    std::lock_guard lock(mutex_);
    auto it = outstanding_.find(irp);
    if (it == outstanding_.end()) return;
    last = std::move(it->second);
    outstanding_.erase(it);
    // `last` ends after the lock is released (declared before it).
}

void Device::dispatch(const khost::RequestPtr& request) {
    const khost::Major major = request->major();
    // Clean-up and close skip the gate, so a file opened earlier can still be closed, and
    // open_files_ can reach zero, on a removed device.
    if (major != khost::Major::Cleanup && major != khost::Major::Close) {
        std::unique_lock lock(gate_mutex_);
        if (gate_ == Gate::Refusing) {
            const NTSTATUS status = refuse_status_;
            lock.unlock();
            request->complete(status);
            return;
        }
        if (gate_ == Gate::Holding) {
            // The routine is handed to the request itself, so a strong pointer in it could keep
            // the request alive through its own routine.
            std::weak_ptr<khost::IoRequest> weak = request;
            const bool cancelable =
                request->set_cancel_routine([this, weak](const khost::RequestPtr&) {
                    auto r = weak.lock();
                    if (!r) return;
                    {
                        // dispatch() keeps this lock until the request is in held_, so a cancel
                        // that comes in between waits here and then finds it to erase.
                        std::lock_guard held(gate_mutex_);
                        std::erase(held_, r);
                    }
                    r->complete(STATUS_CANCELLED);
                });
            if (!cancelable) {
                lock.unlock();
                request->complete(STATUS_CANCELLED);
                return;
            }
            held_.push_back(request);
            return;
        }
    }
    run(request);
}

void Device::run(const khost::RequestPtr& request) {
    auto irp = std::make_shared<Irp>(*this, request);
    Irp* raw = irp.get();
    {
        // Entered before the handler runs: a handler may complete the request itself, and forget()
        // must then find the entry.
        std::lock_guard lock(mutex_);
        outstanding_.emplace(raw, irp);
    }
    std::weak_ptr<Irp> weak = irp;
    // A false answer means cancellation came first, so the cancel is delivered by hand. No driver
    // routine is set yet, so this just raises the flag for the handler to see.
    if (!request->set_cancel_routine([weak](const khost::RequestPtr&) {
            if (auto i = weak.lock()) i->system_cancel();
        }))
        raw->system_cancel();

    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    bool closed = false;
    switch (request->major()) {
        case khost::Major::Create:
            status = Create(raw);
            if (NT_SUCCESS(status) && status != STATUS_PENDING) ++open_files_;
            break;
        case khost::Major::Close:
            status = Close(raw);
            // The test uses the decremented value itself, so with two files open the first close
            // yields 1 and only the second, yielding 0, reports the release.
            closed = --open_files_ == 0;
            break;
        case khost::Major::Cleanup:
            status = CleanUp(raw);
            break;
        case khost::Major::Read:
            status = Read(raw);
            break;
        case khost::Major::Write:
            status = Write(raw);
            break;
        case khost::Major::DeviceControl:
            status = DeviceControl(raw);
            break;
        case khost::Major::Pnp:
        case khost::Major::Power:
            break;  // never from a process
    }
    if (status == STATUS_PENDING) {
        raw->mark_pending();
    } else if (!raw->completed()) {
        // `irp` still holds the request, so `raw` is valid even when the
        // handler completed it already.
        raw->complete(status);
    }
    // Reported last: a close answered at once has left outstanding_ by now, and the kernel counts
    // outstanding requests as well as open files when it decides whether a driver can stop.
    if (closed) Kernel::get().device_released(*this);
}

void Device::attach_to(std::shared_ptr<Device> lower) {
    if (!lower) return;
    // The upper device owns the lower one; the pointer back is plain, which avoids an ownership
    // cycle and is why detach() must clear it.
    lower->upper_ = this;
    lower_ = std::move(lower);
}

void Device::detach() {
    if (!lower_) return;
    lower_->upper_ = nullptr;
    lower_.reset();
}

Device* Device::stack_top() {
    Device* top = this;
    while (top->upper_) top = top->upper_;
    return top;
}

void Device::accept_requests() {
    release_held(true, STATUS_SUCCESS);
}

void Device::hold_requests() {
    std::lock_guard lock(gate_mutex_);
    // Holding is entered only from Accepting, so a stop can't reopen a device that already refuses
    // requests.
    if (gate_ == Gate::Accepting) gate_ = Gate::Holding;
}

void Device::refuse_requests(NTSTATUS status) {
    release_held(false, status);
}

std::size_t Device::held_requests() {
    std::lock_guard lock(gate_mutex_);
    return held_.size();
}

void Device::release_held(bool dispatch_them, NTSTATUS status) {
    std::deque<khost::RequestPtr> held;
    {
        std::lock_guard lock(gate_mutex_);
        gate_ = dispatch_them ? Gate::Accepting : Gate::Refusing;
        refuse_status_ = status;
        // The queue is emptied under the lock but worked through after it, since run() enters
        // driver code and a cancel routine needs the same lock.
        held.swap(held_);
    }
    for (auto& r : held) {
        // A request whose cancellation has begun is completed by it.
        if (!r->clear_cancel_routine()) continue;
        if (dispatch_them)
            run(r);
        else
            r->complete(status);
    }
}

NTSTATUS Device::call(Irp* irp) {
    NTSTATUS status = irp->major() == khost::Major::Power ? Power(irp) : Pnp(irp);
    // The caller gets its answer on return, so a pending status has no meaning here and becomes a
    // failure.
    if (status == STATUS_PENDING) status = STATUS_UNSUCCESSFUL;  // handled at once here
    irp->status() = status;
    irp->complete(status);
    return status;
}

NTSTATUS Device::Pnp(Irp* irp) {
    switch (irp->minor_function()) {
        case IRP_MN_START_DEVICE: {
            NTSTATUS status = DefaultPnp(irp);
            // If the lower device fails to start, OnStartDevice isn't called. Stopping goes the
            // other way round: this device first, while the one below still works.
            if (!NT_SUCCESS(status)) return status;
            return OnStartDevice(irp);
        }
        case IRP_MN_QUERY_STOP_DEVICE:
            return OnQueryStopDevice(irp);
        case IRP_MN_CANCEL_STOP_DEVICE:
            return OnCancelStopDevice(irp);
        case IRP_MN_STOP_DEVICE: {
            NTSTATUS status = OnStopDevice(irp);
            if (!NT_SUCCESS(status)) return status;
            return DefaultPnp(irp);
        }
        case IRP_MN_QUERY_REMOVE_DEVICE:
            return OnQueryRemoveDevice(irp);
        case IRP_MN_CANCEL_REMOVE_DEVICE:
            return OnCancelRemoveDevice(irp);
        case IRP_MN_SURPRISE_REMOVAL:
            refuse_requests(STATUS_DELETE_PENDING);
            OnSurpriseRemoval(irp);
            return DefaultPnp(irp);
        case IRP_MN_REMOVE_DEVICE: {
            refuse_requests(STATUS_DELETE_PENDING);
            OnRemoveDevice(irp);
            // The status is fetched before detach(), which clears the lower_ pointer that
            // DefaultPnp passes the request through.
            NTSTATUS status = DefaultPnp(irp);
            detach();
            driver().forget_device(this);
            return status;
        }
        default:
            return DefaultPnp(irp);
    }
}

NTSTATUS Device::DefaultPnp(Irp* irp) {
    // A kernel-made Irp starts as STATUS_NOT_SUPPORTED, so a minor function that no device in the
    // stack handles comes back with that status.
    return lower_ ? lower_->Pnp(irp) : irp->status();
}

NTSTATUS Device::DefaultPower(Irp* irp) {
    StartNextPowerIrp(irp);
    return lower_ ? lower_->Power(irp) : irp->status();
}

void Device::StartNextPowerIrp(Irp* irp) {
    irp->parameters().next_power_may_start = true;
}

}  // namespace mv::dk
