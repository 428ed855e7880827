/*
 * Feeds requests to a StartIo routine one at a time and parks the rest in arrival order. A request
 * enters through start_packet; once its work is done, start_next_packet moves the queue on, and
 * run makes the StartIo calls. busy_, not current_, says whether the queue is occupied, so a
 * started request must be followed by start_next_packet before another can start. Where both locks
 * are taken, the cancel lock comes first.
 */
#include "platform/driverkit/device_queue.h"

#include <algorithm>

#include "platform/driverkit/kdevice.h"

namespace mv::dk {

void DeviceQueue::start_packet(Irp* irp, CancelRoutine cancel) {
    acquire_cancel_lock();
    std::unique_lock lock(mutex_);
    if (busy_) {
        waiting_.push_back(irp);
        irp->set_cancel_routine(cancel);
        // The cancel flag may have been set before the routine was in place. Getting the routine
        // back here means this call must complete the request; null means a canceller already took
        // it and will.
        bool cancelled = irp->cancel_flag() && irp->set_cancel_routine(nullptr) != nullptr;
        if (cancelled) waiting_.erase(std::find(waiting_.begin(), waiting_.end(), irp));
        lock.unlock();
        release_cancel_lock();
        if (cancelled) {
            irp->information() = 0;
            irp->complete(STATUS_CANCELLED);
        }
        return;
    }
    busy_ = true;
    current_ = irp;
    lock.unlock();
    release_cancel_lock();
    run(irp);
}

// Call with mutex_ held. Taking the cancel routine back is what makes a waiting request startable:
// with A (routine gone) and B waiting, A is dropped and B returned.
Irp* DeviceQueue::next_waiting_locked() {
    while (!waiting_.empty()) {
        Irp* next = waiting_.front();
        waiting_.pop_front();
        // A request whose routine is gone is being cancelled: its cancel
        // routine completes it.
        if (next->set_cancel_routine(nullptr) != nullptr) return next;
    }
    return nullptr;
}

void DeviceQueue::run(Irp* irp) {
    // StartIo routines that finish their request call start_next_packet
    // from inside; the next request then starts here, after they return, so
    // that a long run of requests never nests.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            starting_thread_ = std::this_thread::get_id();
            next_requested_ = false;
        }
        start_io_(irp);
        std::lock_guard lock(mutex_);
        starting_thread_ = {};
        // Without a start_next_packet call from inside StartIo there is nothing more to start
        // here; a later call carries on.
        if (!next_requested_) return;
        next_requested_ = false;
        irp = next_waiting_locked();
        current_ = irp;
        if (!irp) {
            busy_ = false;
            return;
        }
    }
}

void DeviceQueue::start_next_packet() {
    Irp* next = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (starting_thread_ == std::this_thread::get_id()) {
            next_requested_ = true;
            return;
        }
        next = next_waiting_locked();
        current_ = next;
        if (!next) {
            busy_ = false;
            return;
        }
    }
    run(next);
}

Irp* DeviceQueue::current() {
    std::lock_guard lock(mutex_);
    return current_;
}

bool DeviceQueue::remove(Irp* irp) {
    std::lock_guard lock(mutex_);
    auto it = std::find(waiting_.begin(), waiting_.end(), irp);
    if (it != waiting_.end()) {
        waiting_.erase(it);
        return true;
    }
    if (current_ != irp) return false;
    // busy_ stays true, so new requests keep queueing until start_next_packet is called.
    current_ = nullptr;
    return true;
}

void DeviceQueue::cancel_file(const khost::FileObject* file) {
    std::vector<Irp*> cancelled;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            // If the routine is already gone, the request stays queued for its cancel routine to
            // take out.
            if (&(*it)->file() == file && (*it)->set_cancel_routine(nullptr) != nullptr) {
                cancelled.push_back(*it);
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    release_cancel_lock();
    for (Irp* irp : cancelled) {
        irp->information() = 0;
        irp->complete(STATUS_CANCELLED);
    }
}

std::size_t DeviceQueue::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace mv::dk
