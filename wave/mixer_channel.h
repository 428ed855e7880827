// The mixer device of PvWave32 and the command channel the hidden
// application steers the driver through: DRV_USER on the mixer, parameter 1
// the command code, parameter 2 its parameter, the message's result the
// command's result. The channel is served only to the process that owns the
// hidden application's window (class "PvTspHiddenWindow"); every other
// process gets the mixer's ordinary functions only.
//
// Served here: the mixer's count, capabilities, open and close, the control
// change broadcast, and the commands that let the hidden application open
// and close the device (4160, 4161) and name its window (4097) and trace list
// box (4100). The mixer's lines and controls are not offered
// (MMSYSERR_NOTSUPPORTED), nor are the other commands (their result is -1,
// nothing done).
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

inline constexpr char kMixerName[] = "Mervanto NT Mixer 1.08.67";
inline constexpr LONG kCommandNotServed = -1;

// The control change notices to the mixer clients that this process can
// reach (0x110, 0x120, 0x10, 0x20 for playback; 0x111, 0x121, 0x11, 0x21
// for recording).
void broadcast_playback_controls();
void broadcast_recording_controls();

// A command of the channel (after the decision that the caller may use it).
LONG channel_command(DWORD code, DWORD parameter);
// Whether the calling process owns the hidden application's window.
bool caller_owns_hidden_window();

}  // namespace mv::wave
