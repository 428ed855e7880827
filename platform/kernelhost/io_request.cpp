/*
 * Settles the race between finishing and cancelling a request. An atomic flag picks the one
 * completion that counts, while a mutex decides whether the cancel routine goes to cancel() or is
 * taken back by the device.
 */
#include "platform/kernelhost/io_request.h"

#include "platform/kernelhost/device.h"

namespace mv::khost {

IoRequest::IoRequest(Major major, std::shared_ptr<FileObject> file, DWORD process_id,
                     DWORD thread_id)
    : major_(major), file_(std::move(file)), process_id_(process_id), thread_id_(thread_id) {}

void IoRequest::complete(NTSTATUS status, ULONG_PTR information) {
    bool expected = false;
    if (!completed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    status_ = status;
    information_ = information;
    {
        // A routine still set is dropped: it must never run after completion.
        std::lock_guard lock(cancel_mutex_);
        cancel_routine_ = nullptr;
    }
    if (sink_) sink_(*this);
}

bool IoRequest::set_cancel_routine(CancelRoutine routine) {
    std::lock_guard lock(cancel_mutex_);
    if (cancel_requested_.load(std::memory_order_acquire)) return false;
    cancel_routine_ = std::move(routine);
    return true;
}

bool IoRequest::clear_cancel_routine() {
    std::lock_guard lock(cancel_mutex_);
    if (routine_taken_) return false;
    cancel_routine_ = nullptr;
    return true;
}

void IoRequest::cancel() {
    CancelRoutine routine;
    {
        std::lock_guard lock(cancel_mutex_);
        if (completed()) return;
        // Marked even when no routine is set, so that a later set_cancel_routine() fails and tells
        // the device not to queue the request.
        cancel_requested_.store(true, std::memory_order_release);
        if (!cancel_routine_) return;
        routine = std::move(cancel_routine_);
        cancel_routine_ = nullptr;
        routine_taken_ = true;
    }
    // Runs with the mutex released: a routine that calls complete() would otherwise deadlock on
    // cancel_mutex_.
    routine(shared_from_this());
}

}  // namespace mv::khost
