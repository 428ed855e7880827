// Interrupts: the interrupt controller of the kernel host and the interrupt
// objects drivers connect to its lines.
//
// The controller latches a rising edge of a line (set_irq_level) and runs
// the service routines connected to that line on the host's interrupt
// thread, lowest line first; routines sharing a line are called in the
// order they were connected until one answers that the interrupt was its
// device's. A line that stays high raises no further interrupt until it has
// fallen and risen again, as on an edge-triggered controller.
//
// Each interrupt object has its own lock, held while its service routine
// runs; synchronize() runs a routine under the same lock, so that it never
// overlaps the service routine ("synchronise with the interrupt"). Code
// under that lock must not block, and must not wait for the machine's time
// to pass (Machine::stall).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/driverkit/machine.h"

namespace mv::dk {

class Interrupt;

class InterruptController : public InterruptLines {
  public:
    InterruptController();
    ~InterruptController() override;
    InterruptController(const InterruptController&) = delete;
    InterruptController& operator=(const InterruptController&) = delete;

    void set_irq_level(unsigned irq, bool high) override;

    // Waits until no edge is latched and no service routine runs; false when
    // that did not happen within `timeout`.
    bool wait_idle(std::chrono::milliseconds timeout);
    bool idle();

    // Interrupts taken since the start, for diagnostics.
    std::uint64_t delivered() const;

  private:
    friend class Interrupt;
    void connect(Interrupt* interrupt);
    // Returns once the routine of `interrupt` no longer runs and never will.
    void disconnect(Interrupt* interrupt);
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::map<unsigned, bool> levels_;
    std::uint64_t pending_ = 0;  // latched edges, bit per line (0..63)
    std::multimap<unsigned, Interrupt*> connected_;
    unsigned running_line_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::uint64_t delivered_ = 0;
    std::thread thread_;
};

class Interrupt {
  public:
    // The service routine: answers whether the interrupt was its device's.
    using ServiceRoutine = std::function<bool()>;

    Interrupt() = default;
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // Connects the routine to a line of the kernel's controller. Fails with
    // STATUS_INVALID_PARAMETER for a line above 63 or a missing routine, and
    // with STATUS_DEVICE_BUSY when this object is connected already.
    NTSTATUS connect(unsigned irq, ServiceRoutine routine);
    void disconnect();
    bool connected() const { return controller_ != nullptr; }
    unsigned irq() const { return irq_; }

    // Runs `routine` under the interrupt's lock and answers its result.
    template <typename F>
    auto synchronize(F&& routine) {
        std::lock_guard lock(lock_);
        return routine();
    }

  private:
    friend class InterruptController;
    bool service();

    std::mutex lock_;
    ServiceRoutine routine_;
    unsigned irq_ = 0;
    InterruptController* controller_ = nullptr;
};

}  // namespace mv::dk
