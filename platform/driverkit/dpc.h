// Deferred procedures: work that an interrupt's service routine hands on,
// run on the kernel host's one deferred-procedure worker, in the order
// requested. The worker never runs two procedures at once; a procedure that
// is requested again while it waits runs once, and one requested while it
// runs runs again afterwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mv::dk {

class Dpc;

class DpcWorker {
  public:
    DpcWorker();
    ~DpcWorker();
    DpcWorker(const DpcWorker&) = delete;
    DpcWorker& operator=(const DpcWorker&) = delete;

    // Waits until nothing is queued or running; false after `timeout`.
    bool wait_idle(std::chrono::milliseconds timeout);
    bool idle();

  private:
    friend class Dpc;
    bool queue(Dpc* dpc);
    // Takes `dpc` out of the queue and waits while it runs.
    void forget(Dpc* dpc);
    void loop();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::deque<Dpc*> queue_;
    Dpc* running_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;
};

class Dpc {
  public:
    Dpc() = default;
    explicit Dpc(std::function<void()> routine) : routine_(std::move(routine)) {}
    ~Dpc();
    Dpc(const Dpc&) = delete;
    Dpc& operator=(const Dpc&) = delete;

    void set_routine(std::function<void()> routine) { routine_ = std::move(routine); }
    // Queues the procedure; false when it is queued already. Safe under an
    // interrupt's lock.
    bool request();
    // Takes the procedure out of the queue and waits while it runs.
    void cancel();

  private:
    friend class DpcWorker;
    std::function<void()> routine_;
    bool queued_ = false;  // guarded by the worker's mutex
};

}  // namespace mv::dk
