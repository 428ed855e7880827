// The device queue of a device that serialises requests through a StartIo
// routine: one request at a time is the device's current request; the
// others wait in order, cancellable.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/driverkit/irp.h"

namespace mv::dk {

class DeviceQueue {
  public:
    using StartIo = std::function<void(Irp* irp)>;

    explicit DeviceQueue(StartIo start_io) : start_io_(std::move(start_io)) {}

    // Makes the request current and calls StartIo with it when none is
    // current, else queues it with `cancel` as its cancel routine. The
    // request must be marked pending.
    void start_packet(Irp* irp, CancelRoutine cancel);
    // The current request is done: the next waiting one becomes current and
    // goes to StartIo (on this thread, after the StartIo that called this
    // has returned), or the device is idle.
    void start_next_packet();

    Irp* current();
    // For cancel routines, under the cancel lock: takes a waiting request
    // out, or, when it is the current one, clears the current request;
    // false when it is neither. A request becomes current only once its
    // cancel routine is taken back, so a current request is never cancelled
    // by the system.
    bool remove(Irp* irp);
    // Cancels the waiting requests of one file (clean-up).
    void cancel_file(const khost::FileObject* file);
    std::size_t waiting();

  private:
    void run(Irp* irp);
    Irp* next_waiting_locked();

    StartIo start_io_;
    std::mutex mutex_;  // under the cancel lock when both are taken
    std::deque<Irp*> waiting_;
    Irp* current_ = nullptr;
    bool busy_ = false;
    std::thread::id starting_thread_;  // the thread inside StartIo
    bool next_requested_ = false;
};

}  // namespace mv::dk
