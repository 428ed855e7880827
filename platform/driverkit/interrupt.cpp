/*
 * Latches rising edges as bits in a mask and serves them on a thread of its own, which calls the
 * routines connected to each line. The mutex guards the mask, the levels and the connections, but
 * is released while routines run; disconnect therefore waits for the line to finish. Each
 * Interrupt adds its own lock around its routine.
 */
#include "platform/driverkit/interrupt.h"

#include "platform/core/win_errors.h"
#include "platform/driverkit/kernel.h"

namespace mv::dk {

InterruptController::InterruptController() {
    thread_ = std::thread([this] { loop(); });
}

InterruptController::~InterruptController() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void InterruptController::set_irq_level(unsigned irq, bool high) {
    if (irq >= 64) return;
    std::lock_guard lock(mutex_);
    bool& level = levels_[irq];
    if (high && !level) {
        pending_ |= std::uint64_t{1} << irq;
        cv_.notify_all();
    }
    level = high;
}

bool InterruptController::idle() {
    std::lock_guard lock(mutex_);
    return pending_ == 0 && !running_;
}

bool InterruptController::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_cv_.wait_for(lock, timeout, [&] { return pending_ == 0 && !running_; });
}

std::uint64_t InterruptController::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void InterruptController::connect(Interrupt* interrupt) {
    std::lock_guard lock(mutex_);
    connected_.emplace(interrupt->irq_, interrupt);
}

void InterruptController::disconnect(Interrupt* interrupt) {
    std::unique_lock lock(mutex_);
    for (auto it = connected_.begin(); it != connected_.end(); ++it) {
        if (it->second == interrupt) {
            connected_.erase(it);
            break;
        }
    }
    // The loop calls routines with the mutex released: wait until it is not
    // inside this line's routines, so the object may go.
    idle_cv_.wait(lock, [&] {
        // The thread check lets a routine disconnect its own interrupt, which would otherwise wait
        // forever for itself to return.
        return !running_ || running_line_ != interrupt->irq_ ||
               std::this_thread::get_id() == thread_.get_id();
    });
}

void InterruptController::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || pending_ != 0; });
        if (stopping_) return;
        unsigned line = static_cast<unsigned>(__builtin_ctzll(pending_));
        // Cleared before the routines run, so an edge that comes in the meantime is latched anew
        // and served on a later pass.
        pending_ &= ~(std::uint64_t{1} << line);
        running_ = true;
        running_line_ = line;
        ++delivered_;
        std::vector<Interrupt*> routines;
        auto range = connected_.equal_range(line);
        for (auto it = range.first; it != range.second; ++it) routines.push_back(it->second);
        lock.unlock();
        for (Interrupt* i : routines)
            if (i->service()) break;
        lock.lock();
        running_ = false;
        idle_cv_.notify_all();
    }
}

Interrupt::~Interrupt() {
    disconnect();
}

NTSTATUS Interrupt::connect(unsigned irq, ServiceRoutine routine) {
    if (irq >= 64 || !routine) return STATUS_INVALID_PARAMETER;
    if (controller_) return STATUS_DEVICE_BUSY;
    // Everything is filled in before the object is registered, since the controller's thread may
    // call the routine right after that.
    routine_ = std::move(routine);
    irq_ = irq;
    controller_ = &Kernel::get().interrupts();
    controller_->connect(this);
    return STATUS_SUCCESS;
}

void Interrupt::disconnect() {
    if (!controller_) return;
    controller_->disconnect(this);
    controller_ = nullptr;
}

bool Interrupt::service() {
    std::lock_guard lock(lock_);
    return routine_ && routine_();
}

}  // namespace mv::dk
