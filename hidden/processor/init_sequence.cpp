// The initialisation of the device after its first open, the open debounce
// and the pulse-and-flash debounce after an off-hook.
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/tray_icon.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;

// The open debounce's timer and the wait before each of the event masks.
constexpr UINT_PTR kDebounceTimer = 8;
constexpr DWORD kMaskWaitMs = 50;
// The waits around a dialled flash when the settings hold 0.
constexpr DWORD kDefaultWaitBeforeFlash = 10;
constexpr DWORD kDefaultWaitAfterFlash = 700;

}  // namespace

void CommandProcessor::initialise_after_open() {
    // Model, revision, capabilities, part and serial number afresh.
    version_word(2);
    tray_.refresh();

    const DWORD total = read_setting(Setting::InitializationTotal);
    for (DWORD n = 0; n < total; ++n) {
        const DWORD code = read_initialization_code(n);
        if (code != 0) send(code, read_initialization_data(n));
    }

    const std::pair<DWORD, DWORD> masks[] = {
        {dc::kRepeatProgressOn, 0},
        {dc::kEventMask, 128},
        {dc::kRingCallerIdMask, 0},
        {dc::kCallWaitingMask, 0},
    };
    for (const auto& [command, parameter] : masks) {
        wait(kMaskWaitMs);
        send(command, parameter);
    }

    const DWORD flash = read_setting(Setting::WaitWhenDialingFlash);
    send(dc::kFlashDuration, flash / 10);
    DWORD before = read_setting(Setting::WaitBeforeDialingFlash);
    DWORD after = read_setting(Setting::WaitAfterDialingFlash);
    if (before == 0) before = kDefaultWaitBeforeFlash;
    if (after == 0) after = kDefaultWaitAfterFlash;
    flash_length_ = flash;
    wait_before_flash_ = before;
    wait_after_flash_ = after;
    if (extended_capabilities() & MASK_EXT_CAN_SET_TIMES_FOR_FLASH) {
        send(dc::kWaitBeforeFlash, before / 10);
        send(dc::kWaitAfterFlash, after / 10);
    }

    send(dc::kDtmfDuration, read_setting(Setting::WaitWhenDialingDtmf));
    send(dc::kPauseDuration, read_setting(Setting::WaitWhenDialingComma) / 1000);
    send(dc::kVoiceThreshold, read_setting(Setting::ThresholdVoiceDetection));
    send(dc::kCallWaitingCallerId, read_setting(Setting::EnableCallerIdOnCallWaiting));
    if (const DWORD headset = read_setting(Setting::DefaultHeadsetSwitching))
        send(dc::kAudioToHeadset, headset);
    else
        send(dc::kAudioToHandset, 0);

    // A device that was not found is written as the lookup's -1, never as a
    // number another device has.
    const DeviceNumbers numbers = device_numbers();
    write_setting(Setting::WaveOutDriverId, static_cast<DWORD>(numbers.wave_out));
    write_setting(Setting::WaveInDriverId, static_cast<DWORD>(numbers.wave_in));
    write_setting(Setting::MixerDriverId, static_cast<DWORD>(numbers.mixer));
}

void CommandProcessor::start_debounce() {
    if (state_.window) SetTimer(state_.window, kDebounceTimer, debounce::kPeriodMs, nullptr);
    debounce_ = debounce::kRunning;
    deferred_idle_switching_ = true;
    on_hook_during_debounce_ = false;
    hide_log(" ==================>>> Start debouncing <<<=================");
}

void CommandProcessor::stop_debounce() {
    if (debounce_.exchange(debounce::kOff) == debounce::kOff) return;
    if (state_.window) KillTimer(state_.window, kDebounceTimer);
    hide_log(" ==================>>> Stop debouncing <<<=================");
}

void CommandProcessor::run_deferred_idle_switching() {
    if (deferred_idle_switching_.exchange(false)) set_idle_switching();
}

// The service thread counts it down every 100 ms.
void CommandProcessor::load_pulse_debounce() {
    state_.pulse_flash_debounce = read_setting(Setting::DebounceAfterOffHook);
}

bool CommandProcessor::pulse_debounce_running() const {
    return state_.pulse_flash_debounce != 0;
}

}  // namespace mv::hidden
