// The tone player: a wave-out stream on the device's wave-out that plays the
// tone mixer (tone_mixer.h), three buffers of 512 samples (64 ms each) kept
// queued, each refilled from the mixer when it comes back. It runs from the
// first tone request until it is closed (PvClose, a removal, a suspend);
// silence is a mixer with no active tones. A player that cannot be opened
// plays nothing and stays stopped, so the next request tries again.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "platform/mm/mmsystem.h"
#include "usb/tone_mixer.h"

namespace mv::kdxusb {

class TonePlayer {
  public:
    static constexpr int kBuffers = 3;
    static constexpr int kBufferSamples = 512;

    explicit TonePlayer(ToneMixer& mixer) : mixer_(mixer) {}
    ~TonePlayer() { close(); }

    // Opens the wave-out and queues the buffers when it is not running;
    // false when it could not be opened.
    bool start(LONG wave_out_id);
    void close();
    bool running() const { return running_.load(); }

  private:
    static void CALLBACK_done(HDRVR, UINT msg, DWORD_PTR self, DWORD_PTR header, DWORD_PTR);
    void refill(WAVEHDR* header);

    ToneMixer& mixer_;
    std::mutex mutex_;  // open and close
    HWAVEOUT wave_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::array<std::array<std::int16_t, kBufferSamples>, kBuffers> data_{};
    std::array<WAVEHDR, kBuffers> headers_{};
};

// 16-bit mono PCM at 8000 samples per second: the format of the device's
// audio.
WAVEFORMATEX device_audio_format();

}  // namespace mv::kdxusb
