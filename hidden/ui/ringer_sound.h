// The ringer sound: the PC's own speakers ring while a headset replaces the
// telephone set. WAVE resource 154 plays looped for the on phase and stops
// for the off phase, in 100 ms ticks of the service thread, until the ring
// ends. Nothing plays when the default playback device is one of the
// device's own (its sound would go to the telephone line or set).
//
// The flag and the two countdowns are changed on the main thread and ticked
// on the service thread; they are kept under one lock, which is also held
// while the sound is started or stopped so that the phases keep their order.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

inline constexpr int kRingerWaveResource = 154;
inline constexpr DWORD kRingerOnTicks = 20;   // 2 s
inline constexpr DWORD kRingerOffTicks = 30;  // 3 s

// The names of the device's own playback devices besides the USB device's
// wave output.
bool is_own_playback_name(const std::string& name, const std::string& usb_wave_out);

class RingerSound {
  public:
    // Starts the cadence: on now for `on_ticks`, then off for `off_ticks`.
    void start(DWORD on_ticks, DWORD off_ticks);
    // Ends it (the sound stops).
    void stop();
    // One 100 ms tick (service thread).
    void tick();

    // The module that holds resource 154, and the USB device's wave output
    // name (empty when none).
    void set_module(HMODULE module) { module_ = module; }
    void set_usb_wave_out(std::function<std::string()> name) { usb_wave_out_ = std::move(name); }

    bool active() const;
    // The countdowns as they stand (on, off).
    DWORD on_left() const;
    DWORD off_left() const;

  private:
    void on(bool reset);   // SndRingerOn
    void off(bool reset);  // SndRingerOff
    bool playback_is_own() const;

    mutable std::mutex mutex_;  // everything below
    bool active_ = false;
    DWORD on_left_ = 0;
    DWORD off_left_ = 0;
    DWORD on_time_ = kRingerOnTicks;
    DWORD off_time_ = kRingerOffTicks;
    HMODULE module_ = 0;
    std::function<std::string()> usb_wave_out_;
};

}  // namespace mv::hidden
