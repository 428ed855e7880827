/*
 * Runs deferred procedures one after another on a single worker thread. Dpc::request queues a
 * procedure, loop takes it out and calls its routine with the lock released, and Dpc::cancel
 * withdraws it and waits out a run in progress. mutex_ guards the queue, the queued_ flags and
 * running_.
 */
#include "platform/driverkit/dpc.h"

#include <algorithm>

#include "platform/driverkit/kernel.h"

namespace mv::dk {

DpcWorker::DpcWorker() {
    thread_ = std::thread([this] { loop(); });
}

DpcWorker::~DpcWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool DpcWorker::queue(Dpc* dpc) {
    std::lock_guard lock(mutex_);
    if (dpc->queued_) return false;
    dpc->queued_ = true;
    queue_.push_back(dpc);
    cv_.notify_all();
    return true;
}

void DpcWorker::forget(Dpc* dpc) {
    std::unique_lock lock(mutex_);
    if (dpc->queued_) {
        queue_.erase(std::remove(queue_.begin(), queue_.end(), dpc), queue_.end());
        dpc->queued_ = false;
    }
    // A procedure that cancels itself is on the worker thread, where waiting for its own end would
    // never return.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    idle_cv_.wait(lock, [&] { return running_ != dpc; });
}

bool DpcWorker::idle() {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !running_;
}

bool DpcWorker::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_cv_.wait_for(lock, timeout, [&] { return queue_.empty() && !running_; });
}

void DpcWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Checked before the queue, so procedures still waiting at shutdown are not run.
        if (stopping_) return;
        Dpc* dpc = queue_.front();
        queue_.pop_front();
        // Cleared before the routine runs, so that a request made meanwhile queues it again.
        dpc->queued_ = false;
        running_ = dpc;
        lock.unlock();
        if (dpc->routine_) dpc->routine_();
        lock.lock();
        running_ = nullptr;
        idle_cv_.notify_all();
    }
}

Dpc::~Dpc() {
    cancel();
}

bool Dpc::request() {
    return Kernel::get().dpcs().queue(this);
}

void Dpc::cancel() {
    Kernel::get().dpcs().forget(this);
}

}  // namespace mv::dk
