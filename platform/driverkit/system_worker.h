// The kernel's system worker: one thread that runs work handed on by code
// that must not do it itself (a device's last close on the host's request
// thread hands on the unload or removal that follows), in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mv::dk {

class SystemWorker {
  public:
    SystemWorker() = default;
    ~SystemWorker();
    SystemWorker(const SystemWorker&) = delete;
    SystemWorker& operator=(const SystemWorker&) = delete;

    // Queues a job (the thread starts with the first one).
    void post(std::function<void()> job);
    // Waits until every job queued before the call has run (for tests).
    void drain();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::deque<std::function<void()>> jobs_;
    bool running_job_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace mv::dk
