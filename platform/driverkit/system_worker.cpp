/*
 * Runs posted jobs one at a time on a single thread. Posting, the work loop and draining share the
 * queue and its flags under one mutex; cv_ wakes the thread for work or stopping, and idle_cv_
 * wakes those waiting in drain.
 */
#include "platform/driverkit/system_worker.h"

namespace mv::dk {

// A running job is finished before join returns, but jobs still queued are dropped.
SystemWorker::~SystemWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SystemWorker::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    cv_.notify_one();
}

void SystemWorker::drain() {
    std::unique_lock lock(mutex_);
    idle_cv_.wait(lock, [&] { return stopping_ || (jobs_.empty() && !running_job_); });
}

void SystemWorker::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        running_job_ = true;
        // Unlocked so that the job can post more work; running_job_ keeps drain waiting although
        // the queue may already be empty.
        lock.unlock();
        job();
        lock.lock();
        running_job_ = false;
        if (jobs_.empty()) idle_cv_.notify_all();
    }
}

}  // namespace mv::dk
