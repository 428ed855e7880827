// The audio settings of the device and how they reach it: wave-out volume
// and wave-in gain (0..65535), the two mutes, echo cancellation and "Wave
// Can Switch Line". Applying them sends only what changed since it was last
// sent: 4208 with "Wave Can Switch Line", 27 or 11 for echo cancellation and,
// for the serial and PC-card models, the levels 0..32 as commands 247
// (wave-out) and 231 (wave-in), each change also told to the PSTN clients as
// event 4113 or 4114 with the value. The USB models keep their levels in the
// device's own mixer; their volume keys step it by 2048 and repeat while held
// (timer 10 of the hidden window).
//
// Applying runs on the main thread; the volume keys come from the USB
// library's reader thread and the auto-repeat from the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "hidden/settings/audio_levels.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

struct AppState;
class DeviceBinding;

// One step of a volume key: up by 2048 to at most 65535; down by 2048 only
// from above 2047.
constexpr DWORD volume_step(DWORD value, bool up) {
    if (up) return value + 2048 > 0xFFFF ? 0xFFFF : value + 2048;
    return value > 2047 ? value - 2048 : value;
}

class AudioSettings {
  public:
    using EventWriter = std::function<void(DWORD code, DWORD parameter)>;

    AudioSettings(AppState& state, DeviceBinding& device);

    // Where the volume events for the PSTN clients are written.
    void set_event_writer(EventWriter writer) { write_event_ = std::move(writer); }

    // Sends what changed; with `save` the volume, gain and mutes are also
    // written to the registry.
    void apply(bool save);

    // A volume key of the USB telephone set went down (up: 91): one step and
    // the auto-repeat started with "Auto-Repeat first interval".
    void volume_key(bool up);
    // Timer 10: with `stop` the auto-repeat ends; otherwise it is restarted
    // with "Auto-Repeat interval" and the volume steps again.
    void auto_repeat_step(bool stop);

  private:
    static constexpr DWORD kUnknown = 0xFFFFFFFF;
    struct Channel {
        DWORD reported_value = kUnknown;
        DWORD reported_mute = kUnknown;
        DWORD sent_level = kUnknown;
    };
    void apply_channel(Channel& channel, DWORD value, DWORD mute, DWORD level_command,
                       DWORD event_code);
    void step_volume();

    AppState& state_;
    DeviceBinding& device_;
    EventWriter write_event_;
    std::mutex mutex_;  // sent_switch_line_, applied_echo_, wave_out_, wave_in_
    DWORD sent_switch_line_ = kUnknown;
    DWORD applied_echo_ = kUnknown;
    Channel wave_out_;
    Channel wave_in_;
    std::atomic<bool> repeat_up_{true};
};

}  // namespace mv::hidden
