// The hidden application's own wave streams, with the hidden window as
// callback window: WAV files played to the device (MM_WOM_DONE) and
// recorded from it (MM_WIM_DATA), the synthesised call-progress tones on the
// device's wave output and the DTMF digits on the IP bridge's. A playback
// ends with event 4145 and the bytes played, a recording with 4146 and the
// bytes recorded.
//
// Files are Windows paths on the session's drive, opened with mmio as the
// hidden application's user (never through a shell). Playback either
// alternates the two 8000-byte buffers of the sample area, refilling one as
// each comes back, or (with a loop count) writes blocks of its own, the
// first marked as the loop's start with the count, until the one that ends
// the data, which ends the loop. Recording adds 8000-byte blocks, two at a
// time, and keeps adding as they come back, until it is stopped or reaches
// its maximum seconds; the file is a RIFF "WAVE" file with an 18-byte
// "fmt " chunk and its "data", whose sizes are written when it is complete.
//
// What a file says is checked: the format is read only up to the size of
// the format record (a "fmt " chunk under 16 bytes is refused), a data size
// beyond the file's end is cut to what is there, and a read that comes
// short ends the data.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/win_types.h"
#include "platform/mm/mmsystem.h"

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

    // Plays a WAV file on wave-out `device` (negative: none) `loops` times
    // (0: once, double-buffered); `usb` makes a looped block hold the whole
    // data. False when it did not start (the reason is logged).
    bool play_file(const std::string& name, DWORD loops, LONG device, bool usb, HWND window);
    void pause_playback();
    // Goes on after a pause; after a reset, from the first data byte.
    void restart_playback();
    void reset_playback();
    // Stops the playback; `tone` for a tone stop, which the wave driver may
    // do itself while it plays several streams. 1 when one was running.
    int stop_playback(bool tone = false);

    // Records wave-in `device` into a new WAV file in the format the bits
    // give, for at most `seconds` (0: until stopped). False when it did not
    // start.
    bool record_file(const std::string& name, DWORD format_bits, DWORD seconds, LONG device,
                     HWND window);
    void pause_recording();
    // Goes on after a pause; after a reset, into an empty data chunk again.
    void restart_recording();
    void reset_recording();
    void stop_recording();

    void stop_all() {
        stop_playback();
        stop_recording();
    }
    void close_all() { stop_all(); }
    bool playing() const;
    bool recording() const;
    // MM_WOM_DONE and MM_WIM_DATA of the own streams.
    void on_wave_message(UINT msg, WPARAM wparam, LPARAM lparam);

  private:
    struct Stream;
    struct Recording;
    bool open_file_locked(const std::string& name, LONG device);
    bool start_headers_locked();
    bool fill_header_locked();
    UINT write_header_locked(unsigned slot);
    void close_playback_locked();
    void finish_locked();
    void on_played(HWAVEOUT wave, WAVEHDR* header);
    void on_recorded(HWAVEIN wave, WAVEHDR* header);
    UINT add_record_header_locked();
    void finish_recording_locked();
    void stop_recording_locked();
    void write_event(DWORD code, DWORD parameter);

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Stream> out_;
    std::unique_ptr<Recording> in_;
    std::function<void(DWORD, DWORD)> write_event_;
    std::function<LONG(DWORD)> ask_driver_;
    std::atomic<bool> playing_on_ip_{false};
};

}  // namespace mv::hidden
