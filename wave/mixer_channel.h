// The mixer device of PvWave32 and the command channel the hidden
// application steers the driver through: DRV_USER on the mixer, parameter 1
// the command code, parameter 2 its parameter, the message's result the
// command's result. The channel is served only to the process that owns the
// hidden application's window (class "PvTspHiddenWindow"); every other
// process gets the mixer's ordinary functions only.
//
// The mixer offers two destination lines with a source line each
// (mixer_lines.h). The channel's commands and the demo messages are in
// channel_commands.cpp. A demo application may stand in for the device only
// while the driver's setting HKLM "SOFTWARE\Porvent\Lumora\PvWave32"
// "Demo Mode" is 1 (off by default): its messages steer the device and
// inject events.
//
// Control-change notices: the commands that change a volume count a notice;
// the notify thread of every process that loads the driver tells its own
// mixer clients once for each new one (a callback is made only in the
// process that gave it).
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

inline constexpr char kMixerName[] = "Mervanto NT Mixer 1.08.67";
inline constexpr char kWaveDriverKey[] = "SOFTWARE\\Porvent\\Lumora\\PvWave32";
inline constexpr char kDemoModeValue[] = "Demo Mode";

// The control change notices to the mixer clients of this process (0x110,
// 0x120, 0x10, 0x20 for playback; 0x111, 0x121, 0x11, 0x21 for recording).
void broadcast_playback_controls();
void broadcast_recording_controls();
// The notify thread's look at the notices counted since its last one.
void broadcast_new_notices();

// A command of the channel (after the decision that the caller may use it).
LONG channel_command(DWORD code, DWORD parameter);
// A demo application's message (the first parameter negative): its window,
// or a pseudo-event handled as a device event. 0.
LONG demo_message(DWORD first, DWORD second);
bool demo_mode_allowed();
// Whether the calling process owns the hidden application's window.
bool caller_owns_hidden_window();

}  // namespace mv::wave
