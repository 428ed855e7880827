// Wave device 1, the IP-telephony bridge: an IP application records the call
// (IP-in, the mix of the line's audio and what the local program plays to the
// line) and plays into it (IP-out, which takes the place of the line's audio
// that the phone wave-in client records). Its data passes between processes
// through the shared driver record; the IP application's process runs the
// bridge's threads, the phone streams' processes feed and drain its rings.
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

// The IP-in stream is open and started.
bool ip_in_started();
// The IP-out stream is open and not paused.
bool ip_out_playing();
// Line audio read from the device (8 kHz mu-law) for the IP-in mix.
void ip_phone_in(const BYTE* mulaw, DWORD bytes);
// Audio a phone stream plays (8 kHz mu-law) for the IP-in mix.
void ip_phone_out(const BYTE* mulaw, DWORD bytes);
// Puts the IP-out audio over the front of line audio read.
void ip_take_outgoing(BYTE* mulaw, DWORD bytes);
// Both bridge streams are marked closed; the thread of the process that holds
// one gives its queued buffers back and ends it.
void ip_mark_closed();
// At process detach: the bridge stream this process holds is closed.
void ip_release_own();

// The messages of device 1.
DWORD ip_wave_out_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
DWORD ip_wave_in_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

}  // namespace mv::wave
