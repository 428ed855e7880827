#include "hidden/services/wav_player.h"

#include <chrono>
#include <thread>

#include "common/system_commands.h"
#include "common/system_events.h"
#include "hidden/log/hide_log.h"
#include "hidden/services/tone_synthesis.h"
#include "platform/mm/mmsystem.h"

namespace mv::hidden {
namespace {

namespace sc = wave_command;
namespace se = system_event;

// The rate that makes the serial models' wave driver take a stream as a
// tone stream.
constexpr DWORD kToneStreamRate = 1234;
constexpr DWORD kDtmfWaitMs = 200;

void log_value(const char* text, DWORD value) {
    hide_log("%s (%.08lx)", text, static_cast<unsigned long>(value));
}

WAVEFORMATEX mono16(DWORD rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}

}  // namespace

struct WavPlayer::Stream {
    HWAVEOUT wave = 0;
    bool callback = false;
    bool playing = false;
    bool finishing = false;
    bool resetting = false;
    DWORD total = 0;
    DWORD remaining = 0;
    SampleArea samples{};
    WAVEHDR header{};
};

WavPlayer::WavPlayer() : out_(std::make_unique<Stream>()) {}
WavPlayer::~WavPlayer() = default;

void WavPlayer::set_event_writer(std::function<void(DWORD, DWORD)> writer) {
    std::lock_guard lock(mutex_);
    write_event_ = std::move(writer);
}

void WavPlayer::set_wave_driver(std::function<LONG(DWORD)> ask) {
    std::lock_guard lock(mutex_);
    ask_driver_ = std::move(ask);
}

bool WavPlayer::playing() const {
    std::lock_guard lock(mutex_);
    return out_->playing;
}

void WavPlayer::write_event(DWORD code, DWORD parameter) {
    if (write_event_) write_event_(code, parameter);
}

WavPlayer::ToneStart WavPlayer::synthesise_tone(DWORD tone, LONG device, bool usb, HWND window) {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (s.playing || s.wave) return {};
    if (ask_driver_ && ask_driver_(sc::kOpenWaveOutStreams) > 0) {
        log_value("!ERROR - Someone else is playing !!!", 0);
        return {};
    }
    s.resetting = false;
    const auto synthesised = mv::hidden::synthesise_tone(static_cast<unsigned>(tone), s.samples);
    if (!synthesised) return {};
    if (device < 0) {
        log_value("!ERROR - No wave driver !!!", 0);
        return {};
    }
    const WAVEFORMATEX format = mono16(usb ? 8000 : kToneStreamRate);
    if (waveOutOpen(&s.wave, static_cast<UINT>(device), &format, static_cast<DWORD_PTR>(window), 0,
                    window ? CALLBACK_WINDOW : CALLBACK_NULL) != MMSYSERR_NOERROR) {
        s.wave = 0;
        log_value("!ERROR-waveOutOpen error !", 0);
        return {};
    }
    s.callback = window != 0;
    waveOutPause(s.wave);
    s.header = {};
    s.header.lpData = reinterpret_cast<LPSTR>(s.samples.data());
    s.header.dwBufferLength = synthesised->header_bytes;
    s.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    s.header.dwLoops = synthesised->loops;
    s.total = synthesised->header_bytes;
    // The header holds the whole tone: nothing remains to be read.
    s.remaining = 0;
    if (waveOutPrepareHeader(s.wave, &s.header, sizeof s.header) != MMSYSERR_NOERROR ||
        waveOutWrite(s.wave, &s.header, sizeof s.header) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(s.wave, &s.header, sizeof s.header);
        waveOutClose(s.wave);
        s.wave = 0;
        log_value("!ERROR-waveOutWrite error !", 0);
        return {};
    }
    s.playing = true;
    s.finishing = false;
    waveOutRestart(s.wave);
    return {true, synthesised->repeat_seconds};
}

bool WavPlayer::synthesise_dtmf_on_ip(DWORD code, LONG device) {
    if (playing_on_ip_.exchange(true)) {
        log_value("!ERROR - Already playing on IP !!!", 0);
        return false;
    }
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{playing_on_ip_};
    {
        std::lock_guard lock(mutex_);
        Stream& s = *out_;
        if (s.playing || s.wave) {
            log_value("!ERROR - Already playing (using OutBuff) !!!", 0);
            return false;
        }
        if (!synthesise_dtmf(static_cast<unsigned>(code), s.samples)) return false;
        if (device < 0) {
            log_value("!ERROR - No wave driver !!!", 0);
            return false;
        }
        const WAVEFORMATEX format = mono16(8000);
        if (waveOutOpen(&s.wave, static_cast<UINT>(device), &format, 0, 0, CALLBACK_NULL) !=
            MMSYSERR_NOERROR) {
            s.wave = 0;
            log_value("!ERROR-waveOutOpen error !", 0);
            return false;
        }
        s.callback = false;
        waveOutPause(s.wave);
        s.header = {};
        s.header.lpData = reinterpret_cast<LPSTR>(s.samples.data());
        s.header.dwBufferLength = kDtmfSamples * 2;
        s.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        s.header.dwLoops = 1;
        s.total = kDtmfSamples * 2;
        s.remaining = 0;
        waveOutPrepareHeader(s.wave, &s.header, sizeof s.header);
        if (waveOutWrite(s.wave, &s.header, sizeof s.header) != MMSYSERR_NOERROR) {
            waveOutUnprepareHeader(s.wave, &s.header, sizeof s.header);
            waveOutClose(s.wave);
            s.wave = 0;
            log_value("!ERROR-waveOutWrite error !", 0);
            return false;
        }
        s.playing = true;
        waveOutRestart(s.wave);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kDtmfWaitMs));
    stop_playback();
    return true;
}

// The playback has ended: its device is closed (or being forgotten).
void WavPlayer::finish_locked() {
    Stream& s = *out_;
    s.playing = false;
    s.finishing = false;
    s.wave = 0;
    write_event(se::kPlaybackFinished, s.total - s.remaining);
}

int WavPlayer::stop_playback(bool tone) {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (!s.playing || s.resetting) {
        s.resetting = false;
        if (!s.wave) return 0;
        log_value(" Closing hWave", 0);
        waveOutUnprepareHeader(s.wave, &s.header, sizeof s.header);
        if (waveOutClose(s.wave) != MMSYSERR_NOERROR) return 0;
        log_value(" Closed OK !", 0);
        finish_locked();
        return 0;
    }
    if (waveOutUnprepareHeader(s.wave, &s.header, sizeof s.header) == MMSYSERR_NOERROR &&
        waveOutClose(s.wave) == MMSYSERR_NOERROR) {
        log_value(" Closed OK (without reset)!", 0);
        finish_locked();
        return 1;
    }
    s.finishing = true;
    if (tone && ask_driver_ && ask_driver_(sc::kOpenWaveOutStreams) > 1 &&
        ask_driver_(sc::kStopTone) > 0) {
        log_value(" Sent PV_CMD_STOP_TONE...", 0);
        return 1;
    }
    waveOutReset(s.wave);
    log_value(" Reseting hWave", 0);
    if (!s.callback) {
        // No window hears the returned header: the reset has handed it back.
        waveOutUnprepareHeader(s.wave, &s.header, sizeof s.header);
        if (waveOutClose(s.wave) == MMSYSERR_NOERROR) {
            log_value(" Closed OK !", 0);
            finish_locked();
        }
    }
    return 1;
}

void WavPlayer::on_wave_message(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != MM_WOM_DONE) return;
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    auto* header = reinterpret_cast<WAVEHDR*>(lparam);
    if (!s.wave || static_cast<HWAVEOUT>(wparam) != s.wave || header != &s.header) return;
    waveOutUnprepareHeader(s.wave, header, sizeof *header);
    s.playing = false;
    log_value(" Last block returned !!!", 0);
    log_value(" Closing hWave", 0);
    if (waveOutClose(s.wave) != MMSYSERR_NOERROR) return;
    log_value(" Closed OK !", 0);
    finish_locked();
}

}  // namespace mv::hidden
