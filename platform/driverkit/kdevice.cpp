#include "platform/driverkit/kdevice.h"

#include "platform/driverkit/driver.h"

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
    auto irp = std::make_shared<Irp>(*this, request);
    Irp* raw = irp.get();
    {
        std::lock_guard lock(mutex_);
        outstanding_.emplace(raw, irp);
    }
    std::weak_ptr<Irp> weak = irp;
    if (!request->set_cancel_routine([weak](const khost::RequestPtr&) {
            if (auto i = weak.lock()) i->system_cancel();
        }))
        raw->system_cancel();

    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    switch (request->major()) {
        case khost::Major::Create:
            status = Create(raw);
            if (NT_SUCCESS(status) && status != STATUS_PENDING) ++open_files_;
            break;
        case khost::Major::Close:
            status = Close(raw);
            --open_files_;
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
    }
    if (status == STATUS_PENDING) {
        raw->mark_pending();
        return;
    }
    // `irp` still holds the request, so `raw` is valid even when the handler
    // completed it already.
    if (!raw->completed()) raw->complete(status);
}

}  // namespace mv::dk
