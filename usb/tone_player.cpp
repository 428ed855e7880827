/*
 * Keeps a wave-out stream fed from the mixer. Starting fills and queues every buffer once; after
 * that each finished buffer comes back through the callback, is refilled and is written again, so
 * the stream sustains itself until stopping_ breaks the cycle.
 */
#include "usb/tone_player.h"

namespace mv::kdxusb {

WAVEFORMATEX device_audio_format() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.wBitsPerSample = 16;
    // One mono sample takes 2 bytes, and 8000 of them make the 16000 bytes per second; these
    // fields must change together.
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 16000;
    return f;
}

bool TonePlayer::start(LONG wave_out_id) {
    std::lock_guard lock(mutex_);
    if (running_.load()) return true;
    mixer_.sine().rebuild();
    const WAVEFORMATEX format = device_audio_format();
    stopping_.store(false);
    // A negative id is refused before the cast, since -1 as a UINT is WAVE_MAPPER and would pick a
    // default device.
    if (wave_out_id < 0 || waveOutOpen(&wave_, static_cast<UINT>(wave_out_id), &format,
                                       reinterpret_cast<DWORD_PTR>(&TonePlayer::CALLBACK_done),
                                       reinterpret_cast<DWORD_PTR>(this),
                                       CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        wave_ = 0;
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        WAVEHDR& h = headers_[static_cast<std::size_t>(i)];
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<LPSTR>(data_[static_cast<std::size_t>(i)].data());
        h.dwBufferLength = kBufferSamples * 2;
        mixer_.fill(data_[static_cast<std::size_t>(i)]);
        if (waveOutPrepareHeader(wave_, &h, sizeof h) != MMSYSERR_NOERROR ||
            waveOutWrite(wave_, &h, sizeof h) != MMSYSERR_NOERROR) {
            // Earlier buffers may already be queued, and a header can be unprepared only once the
            // reset has returned it.
            stopping_.store(true);
            waveOutReset(wave_);
            for (WAVEHDR& u : headers_) waveOutUnprepareHeader(wave_, &u, sizeof u);
            waveOutClose(wave_);
            wave_ = 0;
            return false;
        }
    }
    running_.store(true);
    return true;
}

void TonePlayer::CALLBACK_done(HDRVR, UINT msg, DWORD_PTR self, DWORD_PTR header, DWORD_PTR) {
    if (msg != WOM_DONE) return;
    auto* p = reinterpret_cast<TonePlayer*>(self);
    if (p->stopping_.load()) return;
    p->refill(reinterpret_cast<WAVEHDR*>(header));
}

void TonePlayer::refill(WAVEHDR* h) {
    const HWAVEOUT wave = wave_;
    waveOutUnprepareHeader(wave, h, sizeof *h);
    mixer_.fill({reinterpret_cast<std::int16_t*>(h->lpData), kBufferSamples});
    // Clears the done flag left from the last pass before the header is prepared again.
    h->dwFlags = 0;
    if (waveOutPrepareHeader(wave, h, sizeof *h) == MMSYSERR_NOERROR)
        waveOutWrite(wave, h, sizeof *h);
}

void TonePlayer::close() {
    std::lock_guard lock(mutex_);
    if (!wave_) return;
    // Set before the reset, which reports the queued buffers as done; otherwise the callback would
    // write them again.
    stopping_.store(true);
    waveOutReset(wave_);
    for (WAVEHDR& h : headers_) waveOutUnprepareHeader(wave_, &h, sizeof h);
    waveOutClose(wave_);
    wave_ = 0;
    running_.store(false);
    stopping_.store(false);
}

}  // namespace mv::kdxusb
