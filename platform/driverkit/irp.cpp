/*
 * Wraps a kernel-host request for a driver and carries it to a single completion. The constructor
 * copies the caller's data into one buffer, handlers work on that buffer, and complete() copies
 * output back before finishing the host request. Cancellation runs beside this: system_cancel()
 * takes the routine out under the global cancel lock, while routine_mutex_ guards the routine
 * pointer itself.
 */
#include "platform/driverkit/irp.h"

#include <algorithm>
#include <cstring>

#include "platform/driverkit/kdevice.h"

namespace mv::dk {
namespace {

std::mutex g_cancel_lock;

}  // namespace

void acquire_cancel_lock() {
    g_cancel_lock.lock();
}

void release_cancel_lock() {
    g_cancel_lock.unlock();
}

Irp::Irp(Device& device, khost::RequestPtr request)
    : device_(device), request_(std::move(request)) {
    switch (request_->major()) {
        case khost::Major::Read:
            output_length_ = request_->output_length();
            buffer_.resize(output_length_);
            break;
        case khost::Major::Write:
            input_length_ = static_cast<ULONG>(request_->input().size());
            buffer_ = request_->input();
            break;
        case khost::Major::DeviceControl:
            input_length_ = static_cast<ULONG>(request_->input().size());
            output_length_ = request_->output_length();
            // One buffer serves both directions, so the longer side sets its size: 8 bytes in and
            // 32 out give 32 bytes, the last 24 zero until the handler writes.
            buffer_.resize(std::max(input_length_, output_length_));
            if (input_length_) std::memcpy(buffer_.data(), request_->input().data(), input_length_);
            break;
        default:
            break;
    }
}

Irp::Irp(Device& device, khost::Major major, UCHAR minor)
    : device_(device),
      request_(std::make_shared<khost::IoRequest>(major, nullptr, 0, 0)),
      minor_(minor),
      status_(STATUS_NOT_SUPPORTED) {}

NTSTATUS Irp::complete(NTSTATUS status) {
    bool expected = false;
    // Only the caller that flips the flag goes on, so a racing second completion can't copy or
    // report twice.
    if (!completed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return status;
    {
        std::lock_guard lock(routine_mutex_);
        cancel_routine_ = nullptr;
    }
    status_ = status;
    // The count tells what was transferred (for a control, of its input or
    // its output, never more than the buffer); the output gets what the
    // buffer holds of it.
    ULONG_PTR count = std::min<ULONG_PTR>(information_, buffer_.size());
    if (request_->major() == khost::Major::Read ||
        request_->major() == khost::Major::DeviceControl) {
        ULONG_PTR copy = std::min<ULONG_PTR>(count, output_length_);
        if (copy) std::memcpy(request_->output().data(), buffer_.data(), copy);
    }
    khost::RequestPtr request = request_;
    // The framework's hold on this request ends here; `this` may go with it.
    device_.forget(this);
    request->complete(status, count);
    return status;
}

CancelRoutine Irp::set_cancel_routine(CancelRoutine routine) {
    std::lock_guard lock(routine_mutex_);
    CancelRoutine old = cancel_routine_;
    // complete() sets completed_ before it clears the routine under this mutex, so a routine set
    // concurrently is either refused here or cleared there.
    cancel_routine_ = completed() ? nullptr : routine;
    return old;
}

void Irp::system_cancel() {
    acquire_cancel_lock();
    cancel_.store(true, std::memory_order_release);
    CancelRoutine routine = set_cancel_routine(nullptr);
    if (!routine) {
        release_cancel_lock();
        return;
    }
    routine(device_, this);  // releases the cancel lock
}

}  // namespace mv::dk
