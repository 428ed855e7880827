/*
 * Plays caller ID to the telephone set and holds the calling thread until it is over. generate()
 * takes the mutex and picks a path by mode: fsk() builds the samples, opens the wave-out and plays
 * them between changes to the shared state report, while dtmf() uses no wave-out and sends tone
 * codes as commands through that report. Both paths raise output bits at the start and lower them
 * at the end, so the steps between must run in order. The wave-out stays open from one call to the
 * next until close().
 */
#include "usb/caller_id_generation.h"

#include <new>

#include "platform/kobj/kernel_objects.h"
#include "usb/debug_log.h"
#include "usb/library.h"
#include "usb/tone_player.h"

namespace mv::kdxusb {
namespace {

constexpr DWORD kRingBurstMs = 2000;
constexpr DWORD kAfterRingMs = 560;
constexpr DWORD kAfterAlertMs = 200;
constexpr DWORD kAfterSignalMs = 100;
// Polls are one Sleep(1) each, which can last longer than 1 ms. The alert's 640 samples are 80 ms
// at 8000 Hz, inside its 100 polls; the longest FSK signal is about 1.4 s, inside 3000.
constexpr int kAlertPolls = 100;
constexpr int kSignalPolls = 3000;
constexpr int kAlertSamples = 640;
constexpr std::uint8_t kDtmfCallerIdMs = 70;
constexpr DWORD kDtmfCodeMs = 140;

void set_bits(StateReport& state, std::uint8_t bits) {
    state.change_and_send([bits](Report& r) { r[output::kSwitch] |= bits; });
}

void clear_bits(StateReport& state, std::uint8_t bits) {
    state.change_and_send(
        [bits](Report& r) { r[output::kSwitch] &= static_cast<std::uint8_t>(~bits); });
}

}  // namespace

bool CallerIdGenerator::open_wave() {
    if (wave_) return true;
    const LONG id = library_.wave_ids().wave_out;
    const WAVEFORMATEX format = device_audio_format();
    // A negative id must be refused before the cast, as -1 would become WAVE_MAPPER and open some
    // default device.
    if (id < 0 || waveOutOpen(&wave_, static_cast<UINT>(id), &format, 0, 0, CALLBACK_NULL) !=
                      MMSYSERR_NOERROR) {
        wave_ = 0;
        return false;
    }
    return true;
}

// Waits for the mutex, so a caller ID in progress finishes first.
void CallerIdGenerator::close() {
    std::lock_guard lock(mutex_);
    if (!wave_) return;
    // waveOutClose fails while buffers are still queued; the reset returns them.
    waveOutReset(wave_);
    waveOutClose(wave_);
    wave_ = 0;
}

// The header lives on this stack and the samples belong to the caller, so the driver must be done
// with both before this returns. The length is in bytes: 640 samples give 1280. Needs an open
// wave_.
void CallerIdGenerator::play(std::vector<std::int16_t>& samples, int polls) {
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(samples.data());
    h.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    if (waveOutPrepareHeader(wave_, &h, sizeof h) != MMSYSERR_NOERROR) return;
    if (waveOutWrite(wave_, &h, sizeof h) == MMSYSERR_NOERROR)
        for (int i = 0; i < polls && !(h.dwFlags & WHDR_DONE); ++i) Sleep(1);
    // A signal that has not ended in time is cut off.
    if (!(h.dwFlags & WHDR_DONE)) waveOutReset(wave_);
    // Unpreparing fails on a buffer still queued, hence the reset before it.
    waveOutUnprepareHeader(wave_, &h, sizeof h);
}

LONG CallerIdGenerator::generate(const CidRecord& r) {
    // Held for the whole signal. The private methods rely on it and must not lock again, since
    // std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    switch (r.mode) {
        case 0:
        case 1:
            return fsk(r);
        case 2:
        case 3:
            dtmf(r);
            return 0;
        default:
            return -2;
    }
}

// Everything that can return an error comes before the first set_bits(), so no error path has
// output bits to take back.
LONG CallerIdGenerator::fsk(const CidRecord& r) {
    ToneMixer& mixer = library_.tones();
    mixer.sine().rebuild();
    std::vector<std::int16_t> signal;
    try {
        signal = fsk_signal(cid_message(r), r.level, mixer.sine());
    } catch (const std::bad_alloc&) {
        return -7;
    }
    const bool call_waiting = r.options & cid_option::kCallWaiting;
    std::vector<std::int16_t> alert;
    if (call_waiting) {
        try {
            alert.resize(kAlertSamples);
        } catch (const std::bad_alloc&) {
            return -4;
        }
    }
    if (!open_wave()) return -3;
    StateReport& state = library_.state();
    if (call_waiting) {
        // The alerting signal replaces the tones being generated; it plays on
        // the caller-ID stream.
        mixer.silence();
        ToneMixer alert_tones;
        alert_tones.load_alert(r.level);
        alert_tones.fill(alert);
        set_bits(state, output::kRingerActive);
        // Cleared before the alert sounds, so an acknowledgement left from an earlier call does
        // not count, while one that arrives during the alert or the pause after it does.
        library_.caller_id_ack().store(false);
        play(alert, kAlertPolls);
        Sleep(kAfterAlertMs);
    } else {
        const bool ring = r.flags & cid_flag::kRing;
        set_bits(state, static_cast<std::uint8_t>(output::kRingerActive |
                                                  (ring ? output::kRingVoltage : 0)));
        // The ring voltage is on for 2000 ms, then 560 ms pass before the signal; the ringer bit
        // stays set throughout.
        if (ring) {
            Sleep(kRingBurstMs);
            clear_bits(state, output::kRingVoltage);
            Sleep(kAfterRingMs);
        }
    }
    const bool wait_for_ack = call_waiting && (r.options & cid_option::kWaitForAck);
    // The acknowledgement is read once, after the pause; there is no further waiting for it.
    if (!wait_for_ack || library_.caller_id_ack().load()) {
        play(signal, kSignalPolls);
        Sleep(kAfterSignalMs);
    } else {
        log_line("» Caller ID not acknowledged.");
    }
    clear_bits(state, output::kRingVoltage | output::kRingerActive);
    return 0;
}

void CallerIdGenerator::dtmf(const CidRecord& r) {
    StateReport& state = library_.state();
    std::uint8_t kept_time = 0;
    // Saves the tone time in the same change that replaces it, for the last step to restore. This
    // relies on the change having run when the call returns.
    state.change_and_send([&](Report& s) {
        kept_time = s[output::kDtmfTime];
        s[output::kDtmfTime] = kDtmfCallerIdMs;
        s[output::kSwitch] |= output::kRingerActive;
    });
    Sleep(500);
    state.change_and_send([](Report& s) { s[output::kOptions] |= output::kDtmfCallerId; });
    Sleep(500);
    for (int code : dtmf_caller_id_codes(r)) {
        state.command(140, static_cast<DWORD>(code));
        // A code every 140 ms, twice the 70 set as tone time: a ten-digit number with its start
        // and end codes takes 1680 ms.
        Sleep(kDtmfCodeMs);
    }
    // Here the ring follows the codes, whereas fsk() rings before its signal.
    if (!(r.options & cid_option::kCallWaiting) && (r.flags & cid_flag::kRing)) {
        Sleep(333);
        set_bits(state, output::kRingVoltage);
        Sleep(kRingBurstMs);
        clear_bits(state, output::kRingVoltage);
    }
    state.change_and_send([kept_time](Report& s) {
        s[output::kDtmfTime] = kept_time;
        s[output::kOptions] &= static_cast<std::uint8_t>(~output::kDtmfCallerId);
        s[output::kSwitch] &=
            static_cast<std::uint8_t>(~(output::kRingVoltage | output::kRingerActive));
    });
}

}  // namespace mv::kdxusb
