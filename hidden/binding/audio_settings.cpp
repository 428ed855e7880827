/*
 * Carries the audio values of the shared application state to the device, the saved settings and
 * the event callback. Other code changes the values in the state and then calls apply(), which
 * compares them with what was last sent or reported and passes on the differences. Volume keys
 * take a second path: volume_key() makes one step and starts a timer, and auto_repeat_step() makes
 * a further step at each tick until it is told to stop. For a USB device apply() leaves volume,
 * gain and mutes alone, and the steps go to its mixer.
 */
#include "hidden/binding/audio_settings.h"

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "hidden/binding/device_binding.h"
#include "hidden/settings/app_state.h"
#include "hidden/settings/settings.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

// Must be the id that on_timer() hands to auto_repeat_step(), or a held key steps only once.
constexpr UINT_PTR kAutoRepeatTimer = 10;

}  // namespace

AudioSettings::AudioSettings(AppState& state, DeviceBinding& device)
    : state_(state), device_(device) {}

// The save argument governs volume, gain and mutes only; a changed echo setting is written in
// either case.
void AudioSettings::apply(bool save) {
    std::lock_guard lock(mutex_);
    AudioValues& a = state_.audio;
    if (a.wave_can_switch_line != sent_switch_line_) {
        sent_switch_line_ = a.wave_can_switch_line;
        device_.send(wave_command::kWaveCanSwitchLine, sent_switch_line_);
    }
    if (a.echo_canceling != applied_echo_) {
        applied_echo_ = a.echo_canceling;
        write_setting(Setting::WaveEchoCanceling, applied_echo_);
        device_.send(applied_echo_ ? device_command::kEchoCancelOn : device_command::kEchoCancelOff,
                     0);
    }
    if (device_.usb_device()) return;

    if (save) {
        write_setting(Setting::WaveOutVolume, a.wave_out_volume);
        write_setting(Setting::WaveOutMute, a.wave_out_mute);
    }
    apply_channel(wave_out_, a.wave_out_volume, a.wave_out_mute,
                  device_command::kWaveOutVolumeLevel, system_event::kWaveOutVolumeChanged);
    if (save) {
        write_setting(Setting::WaveInGain, a.wave_in_gain);
        write_setting(Setting::WaveInMute, a.wave_in_mute);
    }
    apply_channel(wave_in_, a.wave_in_gain, a.wave_in_mute, device_command::kWaveInGainLevel,
                  system_event::kWaveInGainChanged);
}

void AudioSettings::apply_channel(Channel& channel, DWORD value, DWORD mute, DWORD level_command,
                                  DWORD event_code) {
    // Skipped only if both value and mute are as last reported.
    if (value == channel.reported_value && mute == channel.reported_mute) return;
    // Muting is sent as level 0. If the value goes from 100 to 120 while muted, the level stays 0
    // and no command is sent, yet the event still reports 120.
    const DWORD level = mute ? 0 : value_to_level(value);
    if (level != channel.sent_level) {
        channel.sent_level = level;
        device_.send(level_command, level);
    }
    if (write_event_) write_event_(event_code, value);
    channel.reported_value = value;
    channel.reported_mute = mute;
}

// The USB device's volume is its mixer's control 2; the new value is also
// kept and saved as the wave-out volume.
void AudioSettings::step_volume() {
    // Starts from the stored volume, which remains the base for the step if the mixer call leaves
    // it untouched.
    DWORD value = state_.audio.wave_out_volume;
    device_.usb_wave_out_volume(value);
    const DWORD stepped = volume_step(value, repeat_up_);
    // No change, as at the end of the range, means nothing to set or save.
    if (stepped == value) return;
    device_.set_usb_wave_out_volume(stepped);
    state_.audio.wave_out_volume = stepped;
    write_setting(Setting::WaveOutVolume, stepped);
}

void AudioSettings::volume_key(bool up) {
    // Kept for the repeats, since a timer tick does not carry the direction.
    repeat_up_ = up;
    step_volume();
    if (state_.window)
        SetTimer(state_.window, kAutoRepeatTimer, read_setting(Setting::AutoRepeatFirstInterval),
                 nullptr);
}

void AudioSettings::auto_repeat_step(bool stop) {
    // The timer is set anew at each tick, so the first, separate interval applies once and the
    // repeat interval from then on. With stop set, it is killed and no further step is made.
    if (state_.window) KillTimer(state_.window, kAutoRepeatTimer);
    if (stop) return;
    if (state_.window)
        SetTimer(state_.window, kAutoRepeatTimer, read_setting(Setting::AutoRepeatInterval),
                 nullptr);
    step_volume();
    apply(true);
}

}  // namespace mv::hidden
