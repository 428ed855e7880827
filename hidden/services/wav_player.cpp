#include "hidden/services/wav_player.h"

#include "platform/window/window.h"

namespace mv::hidden {

void WavPlayer::on_repeat_timer(HWND window) {
    // No tone repeats while nothing plays.
    if (!playing_) KillTimer(window, 5);
}

}  // namespace mv::hidden
