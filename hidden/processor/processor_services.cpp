// Tones toward the telephone set, the ringing of the set, the caller-ID and
// message-waiting requests, tone monitoring and generation through the USB
// library, and the status tips, as the processor and the dispatcher use them.
//
// A tone plays with the device's own tone generation when the device has
// it (its device command; the call-waiting tone repeats on timer 5), else it
// is synthesised on the device's wave output by the hidden application's own
// wave streams.
#include <algorithm>
#include <cstring>

#include "common/call_states.h"
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/device_binding.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/services/caller_id_request.h"
#include "hidden/services/tone_synthesis.h"
#include "hidden/services/wav_player.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/tray_icon.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace sc = wave_command;

// Both ids live on state_.window beside ring timers 2 and 3. SetTimer on an id in use replaces
// that timer, so each purpose needs its own number.
constexpr UINT_PTR kHideTipTimer = 6;
constexpr UINT_PTR kRepeatToneTimer = 5;
// One tick is one second, so a repeat count given in seconds, such as repeat_seconds below, serves
// as a tick count unchanged.
constexpr UINT kRepeatTickMs = 1000;
// The call-waiting tone of the device's own generation plays again every
// 10 ticks.
constexpr DWORD kCallWaitingRepeatTicks = 10;

// The default ring cadence of the telephone set, in tenths of a second.
constexpr DWORD kRingOnTenths = 20;
constexpr DWORD kRingOffTenths = 30;

// The items of a request: its byte size is the parameter, but never more
// than the bytes that came with it.
std::size_t item_count(const ProcessorRequest& r, std::size_t item_size) {
    // The division drops a trailing partial item: a parameter of 60 with 50 bytes received gives
    // 50 / 24 = 2 monitor items, and the last 2 bytes are ignored.
    return std::min<std::size_t>(r.parameter, r.length) / item_size;
}

// Copied straight from the request bytes and handed to the USB library as an array, so the field
// order and the 24-byte size (six 4-byte LONGs) are part of the request format.
struct MonitorItem {
    LONG id;
    LONG app;
    LONG time;
    LONG f1;
    LONG f2;
    LONG f3;
};
static_assert(sizeof(MonitorItem) == 24);

#pragma pack(push, 1)
struct GenerateItem {
    std::uint16_t frequency;
    std::uint16_t volume;
    LONG on;
    LONG off;
};
#pragma pack(pop)
static_assert(sizeof(GenerateItem) == 12);

}  // namespace

// Holds the tone for later, sends the device's tone command, or has wav_ synthesise it.
// tone_playing is set when a tone is held or started, and tone_after_playback is cleared with it;
// a failed start leaves both as they were.
void CommandProcessor::play_tone(DWORD tone_number) {
    // With the handset on hook, a tone sounds only if headset_in is set and the headset overrides
    // the set. Otherwise the number is just recorded, so tone_playing can name a tone that has not
    // sounded yet.
    if (!state_.handset_off_hook && !(state_.headset_in && headset_overrides())) {
        // Played at the next off-hook.
        state_.tone_playing = static_cast<LONG>(tone_number);
        state_.tone_after_playback = kNoTone;
        return;
    }
    const DWORD command = tone::device_command_for(tone_number);
    if (command && (capabilities() & CAPS_CAN_GENERATE_TONES)) {
        hide_log(" **** My Play TONE (with H/W) (;T%d)", static_cast<int>(tone_number));
        send(command, 0);
        if (tone_number == tone::kCallWaiting) {
            // A second request while the call-waiting tone is repeating ends the repeat instead of
            // restarting its count. repeat_tone decides this, not tone_playing.
            if (state_.repeat_tone == static_cast<LONG>(tone::kCallWaiting)) {
                stop_tone_repeat();
                state_.tone_playing = kNoTone;
                state_.tone_after_playback = kNoTone;
                hide_log(" And stopped playing call-waiting tone...");
                return;
            }
            state_.repeat_count = kCallWaitingRepeatTicks;
            state_.repeat_tone = static_cast<LONG>(tone::kCallWaiting);
            if (state_.window) SetTimer(state_.window, kRepeatToneTimer, kRepeatTickMs, nullptr);
        }
        state_.tone_playing = static_cast<LONG>(tone_number);
        state_.tone_after_playback = kNoTone;
        return;
    }
    hide_log(" **** My Play TONE (with WAVE) (;T%d)", static_cast<int>(tone_number));
    // A positive answer is taken as another playback holding the wave output: the new tone is
    // dropped, not queued, and the tone state is unchanged.
    if (send(sc::kOpenWaveOutStreams, 0) > 0) {
        hide_log("!**** Can't Play TONE - Another is playing ***");
        return;
    }
    const WavPlayer::ToneStart start = wav_.synthesise_tone(tone_number, device_numbers().wave_out,
                                                            device_.usb_device(), state_.window);
    if (!start.started) return;
    if (start.repeat_seconds) {
        state_.repeat_count = start.repeat_seconds;
        state_.repeat_tone = static_cast<LONG>(tone_number);
        if (state_.window) SetTimer(state_.window, kRepeatToneTimer, kRepeatTickMs, nullptr);
    }
    state_.tone_playing = static_cast<LONG>(tone_number);
    state_.tone_after_playback = kNoTone;
}

void CommandProcessor::stop_tone_repeat() {
    if (state_.window) KillTimer(state_.window, kRepeatToneTimer);
    state_.repeat_count = 0;
    state_.repeat_tone = kNoTone;
}

// Timer 5: one tick of the repeated tone; at the end of its count the tone
// plays again.
void CommandProcessor::repeat_tone_tick() {
    const LONG tone = state_.repeat_tone;
    if (tone == kNoTone) {
        stop_tone_repeat();
        return;
    }
    // A count of 10 is lowered to 1 by nine ticks and the tenth plays the tone, so the period is
    // exactly 10 ticks.
    if (state_.repeat_count > 1) {
        --state_.repeat_count;
        return;
    }
    const bool hardware =
        tone == static_cast<LONG>(tone::kCallWaiting) && (capabilities() & CAPS_CAN_GENERATE_TONES);
    // Sent directly, not through play_tone, which would take a call-waiting tone that is already
    // repeating as a request to stop it.
    if (hardware) {
        send(tone::device_command_for(static_cast<DWORD>(tone)), 0);
        state_.repeat_count = kCallWaitingRepeatTicks;
        return;
    }
    // The synthesised tone played its one loop: its stream ends before the
    // next starts.
    state_.repeat_tone = kNoTone;
    wav_.stop_playback(true);
    // play_tone sets repeat_tone and the count again if the tone starts. If it does not,
    // repeat_tone stays kNoTone and the next tick kills the timer.
    play_tone(static_cast<DWORD>(tone));
}

void CommandProcessor::stop_tone() {
    // The exchange reads and clears the number in one step, so of two callers stopping the same
    // tone only one sends the command. It also drops a tone that was waiting for off-hook.
    if (state_.tone_playing.exchange(kNoTone) != kNoTone) send(dc::kStopTone, 0);
    stop_tone_repeat();
    if (wav_.playing()) {
        wav_.stop_playback(true);
        wait(200);
    }
}

void CommandProcessor::stop_tone_and_play(DWORD tone_number) {
    // While wav_ is still playing, the new tone is not started here: its number is recorded and
    // handed to post_tone_, then the playback is stopped. The numbers are written before
    // stop_playback so that they are in place when the playback ends.
    if (wav_.playing()) {
        hide_log(" **** Stop playing TONE and posted ;T%d", static_cast<int>(tone_number));
        state_.tone_after_playback = static_cast<LONG>(tone_number);
        if (post_tone_) post_tone_(tone_number);
        state_.tone_playing = static_cast<LONG>(tone_number);
        stop_tone_repeat();
        wav_.stop_playback(true);
        return;
    }
    hide_log(" **** Stop playing TONE and start ;T%d", static_cast<int>(tone_number));
    // stop_tone clears repeat_tone, so a call-waiting tone asked for again starts afresh in
    // play_tone instead of being stopped as a second request.
    stop_tone();
    play_tone(tone_number);
}

void CommandProcessor::play_dtmf_to_ip(DWORD character) {
    hide_log(" **** Play DTMF to IP (%x)", static_cast<unsigned>(character));
    if (const auto code = dtmf_code_of(static_cast<char>(character & 0xFF)))
        wav_.synthesise_dtmf_on_ip(*code, ip_bridge_device_numbers().wave_out);
}

void CommandProcessor::ring_telephone_set() {
    if (!(capabilities() & CAPS_RINGER)) return;
    if (state_.handset_off_hook) {
        stop_tone();
        return;
    }
    if (state_.current_switching == dc::kSwitchIdle) send(dc::kSwitchPhoneIp, 0);
    // Any value other than 1 selects the second pattern. The cadence is sent ahead of
    // kStartRingingSet, replacing the default that stop_ringing_telephone_set puts back.
    const bool first = read_setting(Setting::RingerPattern) == 1;
    const DWORD on = read_setting(first ? Setting::RingerPattern1On : Setting::RingerPattern2On);
    const DWORD off = read_setting(first ? Setting::RingerPattern1Off : Setting::RingerPattern2Off);
    send(dc::kRingOnTime, on);
    send(dc::kRingOffTime, off);
    state_.ring_on_tenths = on;
    state_.ring_off_tenths = off;
    send(dc::kStartRingingSet, 0);
}

// Stop ringing, and the default cadence for the next ring.
void CommandProcessor::stop_ringing_telephone_set() {
    send(dc::kStopRingingSet, 0);
    send(dc::kRingOnTime, kRingOnTenths);
    send(dc::kRingOffTime, kRingOffTenths);
}

// For message waiting the parameter counts only as zero or nonzero; otherwise the request's text
// is the source of the caller ID. The result is 0 when the library lacks the function, else the
// library's own answer.
LRESULT CommandProcessor::generate_caller_id(const ProcessorRequest& r, bool message_waiting) {
    const auto generate = device_.usb().generate_etsi_cid;
    if (!generate) return 0;
    CallerIdSettings settings;
    settings.level = static_cast<std::uint16_t>(read_setting(Setting::ThresholdCallerIdGeneration));
    const bool off_hook = state_.handset_off_hook;
    CallerIdRequest request;
    if (message_waiting) {
        settings.ring_first = read_setting(Setting::GenerateVmwWithRing) != 0;
        request = make_message_waiting_request(r.parameter != 0, off_hook, settings);
    } else {
        settings.ring_first = read_setting(Setting::GenerateCallerIdWithRing) != 0;
        settings.mdmf = read_setting(Setting::GenerateCallerIdAsMdmf) != 0;
        settings.now_date = caller_id_date_now();
        request = make_caller_id_request(r.text(), off_hook, settings);
    }
    for (const std::string& line : caller_id_log_lines(request)) hide_log("%s", line.c_str());
    const LONG answer = generate(&request);
    hide_log(" *** CID returned %.08lx", static_cast<unsigned long>(static_cast<DWORD>(answer)));
    return answer;
}

// Reads a threshold setting whose default is the library's current value,
// logs and sets it.
void CommandProcessor::set_threshold_from_setting(LONG kind, Setting setting, const char* what) {
    // Both threshold functions are called unchecked, so the caller must make sure the library has
    // them, as monitor_tones does. current starts at 0, which becomes the default if get_threshold
    // writes nothing.
    const UsbLibrary& usb = device_.usb();
    LONG current = 0;
    usb.get_threshold(kind, &current);
    const DWORD wanted = read_setting_or(setting, static_cast<DWORD>(current));
    hide_log(" *** Set %s threshold to %d (was %d) ***", what, static_cast<int>(wanted),
             static_cast<int>(current));
    usb.set_threshold(kind, static_cast<LONG>(wanted));
}

LRESULT CommandProcessor::monitor_tones(const ProcessorRequest& r) {
    const UsbLibrary& usb = device_.usb();
    if (!device_.usb_device() || !usb.monitor_tones) return 0;
    const std::size_t count = item_count(r, sizeof(MonitorItem));
    hide_log(" ****** DoMonitorTones, size=%d ******", static_cast<int>(r.parameter));
    MonitorItem items[kCommandDataSize / sizeof(MonitorItem)]{};
    std::memcpy(items, r.data, count * sizeof(MonitorItem));
    LONG answer = 0;
    if (count) {
        for (std::size_t i = 0; i < count; ++i) {
            const MonitorItem& it = items[i];
            hide_log(" ID=%.08lx, App=%.08lx, Time=%ld", static_cast<unsigned long>(it.id),
                     static_cast<unsigned long>(it.app), static_cast<long>(it.time));
            hide_log(" F1=%ld, F2=%ld, F3=%ld", static_cast<long>(it.f1), static_cast<long>(it.f2),
                     static_cast<long>(it.f3));
            hide_log(" ------------------------------------");
        }
        // The thresholds are set before monitoring starts, kind 1 for silence and kind 0 for tone.
        // A library without both functions still monitors, with its thresholds untouched.
        if (usb.set_threshold && usb.get_threshold) {
            set_threshold_from_setting(1, Setting::ThresholdSilenceMonitoring, "slience");
            set_threshold_from_setting(0, Setting::ThresholdToneMonitoring, "tone");
        }
        answer = usb.monitor_tones(0, items, static_cast<LONG>(count));
    } else {
        answer = usb.monitor_tones(0, nullptr, 0);
    }
    hide_log(" res=%.08lx", static_cast<unsigned long>(static_cast<DWORD>(answer)));
    return answer;
}

LRESULT CommandProcessor::generate_tones(const ProcessorRequest& r) {
    const UsbLibrary& usb = device_.usb();
    if (!device_.usb_device() || !usb.generate_tones) return 0;
    const std::size_t count = item_count(r, sizeof(GenerateItem));
    hide_log(" ****** DoGenerateTones, size=%d ******", static_cast<int>(r.parameter));
    LONG answer = 0;
    if (count) {
        GenerateItem items[kCommandDataSize / sizeof(GenerateItem)]{};
        std::memcpy(items, r.data, count * sizeof(GenerateItem));
        for (std::size_t i = 0; i < count; ++i)
            hide_log(" F=%ld, ON=%ld, Off=%ld, Vol=%ld", static_cast<long>(items[i].frequency),
                     static_cast<long>(items[i].on), static_cast<long>(items[i].off),
                     static_cast<long>(items[i].volume));
        answer = usb.generate_tones(items, static_cast<LONG>(count));
    } else {
        // A request without a whole item stops the tone through the device command path, not
        // through the library.
        answer = send(dc::kStopTone, 0);
    }
    hide_log(" res=%.08lx", static_cast<unsigned long>(static_cast<DWORD>(answer)));
    return answer;
}

// Takes its values from the caller, not from the settings as monitor_tones does. The two are
// independent: a negative answer to the first only drops its log line, and the second is still
// set.
void CommandProcessor::set_detection_thresholds(LONG silence, LONG tone_level) {
    const UsbLibrary& usb = device_.usb();
    if (!usb.set_threshold) return;
    if (usb.set_threshold(1, silence) >= 0)
        hide_log(" *** Set slience threshold to %d ***", static_cast<int>(silence));
    if (usb.set_threshold(0, tone_level) >= 0)
        hide_log(" *** Set tone threshold to %d ***", static_cast<int>(tone_level));
}

void CommandProcessor::show_tip(const std::string& text, DWORD ms, bool) {
    if (hanging_up_) return;
    tray_.show_tip(text);
    if (!state_.window) return;
    // A persistent tip must kill a timer left by an earlier timed tip, or that timer would hide
    // it. SetTimer on the same id restarts the wait, so a new timed tip gets its full time.
    if (ms == kTipPersistent)
        KillTimer(state_.window, kHideTipTimer);
    else
        SetTimer(state_.window, kHideTipTimer, ms, nullptr);
}

void CommandProcessor::hide_tip() {
    tray_.hide_tip();
}

bool CommandProcessor::tip_shows(const std::string& text) const {
    return tray_.tip_visible() && tray_.tip() == text;
}

// The ringer sound plays through the call dialog's wave output, which is not
// built yet.
void CommandProcessor::start_ringer_sound(DWORD, DWORD) {}

}  // namespace mv::hidden
