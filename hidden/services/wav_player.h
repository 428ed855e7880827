// WAV playback and recording and the synthesised tones of the hidden
// application's own wave streams. Nothing plays in this build: stopping and
// closing find nothing to stop.
#pragma once

#include <atomic>

#include "platform/core/win_types.h"

namespace mv::hidden {

class WavPlayer {
  public:
    void stop_playback() { playing_ = false; }
    void stop_recording() { recording_ = false; }
    void stop_all() {
        stop_playback();
        stop_recording();
    }
    void close_all() { stop_all(); }
    bool playing() const { return playing_; }
    bool recording() const { return recording_; }
    // MM_WOM_DONE and MM_WIM_DATA of the own streams.
    void on_wave_message(UINT, WPARAM, LPARAM) {}
    // Timer 5: the repeated tone.
    void on_repeat_timer(HWND window);

  private:
    std::atomic<bool> playing_{false};
    std::atomic<bool> recording_{false};
};

}  // namespace mv::hidden
