// Wave device 1, the IP-telephony bridge, as far as the phone streams meet
// it: whether its streams run, and the audio they exchange with the phone
// streams. The bridge device itself is not enabled: every request to device
// 1 is refused with MMSYSERR_NOTENABLED, so its streams never run and the
// phone streams exchange nothing with it.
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
// Both bridge streams are marked closed.
void ip_mark_closed();

// The messages of device 1.
DWORD ip_wave_out_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
DWORD ip_wave_in_message(UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

}  // namespace mv::wave
