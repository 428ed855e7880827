// The ring and keep-alive thread of an open device: every 10 ms it steps the
// ring cadence (ring_cadence.h) and changes and sends the state report's
// ring bits; every 2000 ticks (about 20 s) it reads the feature report as a
// liveness test and logs the outcome.
//
// The settings are changed by the command path (commands 20, 4, 151, 135) on
// the client's thread and read afresh at every tick.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/core/win_types.h"
#include "usb/ring_cadence.h"

namespace mv::kdxusb {

class Library;

class RingThread {
  public:
    explicit RingThread(Library& library) : library_(library) {}
    ~RingThread() { stop(); }

    bool start();
    // Sets the stop flag and waits at most 300 ms for the thread.
    void stop();

    void ring_on(int pattern);
    void ring_off();
    void set_on_time(DWORD ms);
    void set_off_time(DWORD ms);
    RingSettings settings();

  private:
    static DWORD main(LPVOID self);
    void run();
    void tick(RingCadence& cadence, unsigned& ticks);

    Library& library_;
    std::mutex mutex_;  // settings_
    RingSettings settings_;
    std::atomic<bool> stop_{false};
    HANDLE thread_ = 0;
};

}  // namespace mv::kdxusb
