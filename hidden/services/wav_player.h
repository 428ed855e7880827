// The hidden application's own wave streams: the synthesised call-progress
// tones on the device's wave output and the DTMF digits on the IP bridge's,
// with the hidden window as callback window (MM_WOM_DONE). A playback ends
// with event 4145 and the bytes played.
//
// WAV files are not played or recorded yet: a request for one is logged
// and gets no completion event, the failure result of a playback.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

class WavPlayer {
  public:
    WavPlayer();
    ~WavPlayer();
    WavPlayer(const WavPlayer&) = delete;
    WavPlayer& operator=(const WavPlayer&) = delete;

    // Where the player writes its completion events (4145, 4146) for the
    // PSTN clients, and how it asks the wave driver (4232: the streams that
    // play; 4229: stop a tone stream).
    void set_event_writer(std::function<void(DWORD code, DWORD parameter)> writer);
    void set_wave_driver(std::function<LONG(DWORD command)> ask);

    struct ToneStart {
        bool started = false;
        DWORD repeat_seconds = 0;  // timer 5's ticks before the tone plays again
    };
    // Synthesises tone n on wave-out device `device` (negative: none), at
    // the tone-stream rate 1234 for the wave driver of the serial models or
    // 8000 for the USB audio.
    ToneStart synthesise_tone(DWORD tone, LONG device, bool usb, HWND window);
    // Plays DTMF digit code 0-15 (100 ms) on the IP bridge's wave-out,
    // waits 200 ms and stops; false when it did not play.
    bool synthesise_dtmf_on_ip(DWORD code, LONG device);

    // Stops the playback; `tone` for a tone stop, which the wave driver may
    // do itself while it plays several streams. 1 when one was running.
    int stop_playback(bool tone = false);
    void stop_recording() {}
    void stop_all() {
        stop_playback();
        stop_recording();
    }
    void close_all() { stop_all(); }
    bool playing() const;
    bool recording() const { return false; }
    // MM_WOM_DONE and MM_WIM_DATA of the own streams.
    void on_wave_message(UINT msg, WPARAM wparam, LPARAM lparam);

  private:
    struct Stream;
    void finish_locked();
    void write_event(DWORD code, DWORD parameter);

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Stream> out_;
    std::function<void(DWORD, DWORD)> write_event_;
    std::function<LONG(DWORD)> ask_driver_;
    std::atomic<bool> playing_on_ip_{false};
};

}  // namespace mv::hidden
