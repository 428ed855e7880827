// The ring generator toward the telephone set: the USB device rings the set
// only while the ring-voltage bit of the state report is set, so the cadence
// is timed here, in ticks of 10 ms. Plain cadence: on time and off time
// (2000 ms and 4000 ms until set); distinctive pattern n: its pulses in turn.
//
// Pure: the ring thread calls tick() every 10 ms and does what it answers.
#pragma once

#include <vector>

#include "platform/core/win_types.h"
#include "usb/ring_patterns.h"

namespace mv::kdxusb {

inline constexpr DWORD kRingTickMs = 10;

struct RingSettings {
    bool on = false;
    int pattern = 0;  // 0 plain, n distinctive pattern n
    DWORD on_ms = 2000;
    DWORD off_ms = 4000;
};

struct RingStep {
    bool raise_ringer = false;  // set byte 5 bit 6 (not sent by itself)
    bool burst_start = false;   // set bit 5 and send
    bool burst_end = false;     // clear bit 5 and send
    bool stopped = false;       // clear bits 5 and 6, send, reset the pattern counters
};

class RingCadence {
  public:
    // `pulses` of the distinctive pattern played (empty for the plain one).
    RingStep tick(const RingSettings& settings, const std::vector<RingPulse>& pulses);
    int pulse_index() const { return pulse_; }

  private:
    bool on_phase_ = true;
    DWORD elapsed_ = 0;
    bool raised_ = false;
    int pulse_ = 0;
};

}  // namespace mv::kdxusb
