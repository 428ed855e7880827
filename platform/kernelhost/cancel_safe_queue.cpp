/*
 * Keeps waiting requests in arrival order and settles who completes one when removal and
 * cancellation meet. The queue's lock guards the list alone; whether the device or the cancel
 * routine gets the request is decided by clearing the routine, and the loser lets go of it.
 */
#include "platform/kernelhost/cancel_safe_queue.h"

#include <algorithm>

#include "platform/kernelhost/device.h"

namespace mv::khost {

bool CancelSafeQueue::take(const RequestPtr& request) {
    std::lock_guard lock(mutex_);
    auto it = std::find(queue_.begin(), queue_.end(), request);
    if (it == queue_.end()) return false;
    queue_.erase(it);
    return true;
}

bool CancelSafeQueue::insert(const RequestPtr& request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(request);
    }
    // The routine keeps a pointer to this queue and locks mutex_ through take, so the queue must
    // outlive requests that still carry it.
    bool set = request->set_cancel_routine([this](const RequestPtr& r) {
        // The request may have been taken out meanwhile; either way the
        // routine owns its completion now.
        take(r);
        r->complete(STATUS_CANCELLED);
    });
    if (set) return true;
    take(request);
    request->complete(STATUS_CANCELLED);
    return false;
}

RequestPtr CancelSafeQueue::pop_if(const FileObject* file) {
    // With A being cancelled and B behind it, A is dropped from the list and the next round
    // returns B.
    for (;;) {
        RequestPtr r;
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(queue_.begin(), queue_.end(), [file](const RequestPtr& q) {
                return !file || &q->file() == file;
            });
            if (it == queue_.end()) return nullptr;
            r = *it;
            queue_.erase(it);
        }
        // When cancellation has begun its routine completes the request.
        if (r->clear_cancel_routine()) return r;
    }
}

RequestPtr CancelSafeQueue::remove_next() {
    return pop_if(nullptr);
}

RequestPtr CancelSafeQueue::remove_next_of(const FileObject* file) {
    return pop_if(file);
}

// Completes outside the lock; a matching request queued meanwhile is completed too.
void CancelSafeQueue::flush(const FileObject* file, NTSTATUS status) {
    while (RequestPtr r = pop_if(file)) r->complete(status);
}

void CancelSafeQueue::flush_all(NTSTATUS status) {
    flush(nullptr, status);
}

size_t CancelSafeQueue::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace mv::khost
