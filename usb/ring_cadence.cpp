/*
 * Turns the current ring settings into one tick's orders for the ringer, carrying phase, elapsed
 * time and pulse index from call to call. Settings are read anew each time, so a changed duration
 * takes effect within the running phase.
 */
#include "usb/ring_cadence.h"

namespace mv::kdxusb {

RingStep RingCadence::tick(const RingSettings& s, const std::vector<RingPulse>& pulses) {
    RingStep step;
    if (!s.on) {
        if (raised_) {
            step.stopped = true;
            raised_ = false;
            pulse_ = 0;
            on_phase_ = true;
            elapsed_ = 0;
        }
        return step;
    }
    step.raise_ringer = true;
    raised_ = true;
    bool distinctive = s.pattern > 0 && !pulses.empty();
    if (!distinctive || pulse_ >= static_cast<int>(pulses.size())) pulse_ = 0;
    DWORD on_ms = distinctive ? pulses[pulse_].on_ms : s.on_ms;
    DWORD off_ms = distinctive ? pulses[pulse_].off_ms : s.off_ms;
    if (on_phase_) {
        if (elapsed_ == 0) step.burst_start = true;
        if (elapsed_ >= on_ms) {
            step.burst_end = true;
            elapsed_ = 0;
            on_phase_ = false;
        }
        // Also counts the tick that ends the burst, so 4000 ms off puts the next burst_start
        // exactly 400 ticks after burst_end.
        elapsed_ += kRingTickMs;
    } else {
        elapsed_ += kRingTickMs;
        if (elapsed_ >= off_ms) {
            if (distinctive) pulse_ = (pulse_ + 1) % static_cast<int>(pulses.size());
            elapsed_ = 0;
            on_phase_ = true;
        }
    }
    return step;
}

}  // namespace mv::kdxusb
