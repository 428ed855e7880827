// The device command layer: every device action of the provider is a
// request of class 3 to the hidden window (a device command below 4096, a
// system command from 4096 up). The wrappers first bring the link up and
// answer LINEERR_NODRIVER when it cannot come up; each request is
// synchronous and answers the hidden application's reply.
//
// The general sender keeps the state that the commands imply: the phone's
// ring mode (20 rings, 4 stops), the headset flag (30 on, 14 off), the
// line-in-use flag (4242 sets it, 4243 and 4248 clear it), the audio mutes
// (59 and 91 mute the audio to and from the line, 43 and 75 lift them; a
// hang-up or answer lifts both), and a change of the media terminal mode
// is reported to TAPI.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

LONG SendDeviceCommand(DWORD command, DWORD parameter, LONG default_result);
// The same with an ANSI text and its terminator as data; it keeps the same
// state except for ringing and the headset (20, 4, 14, 30).
LONG SendDeviceCommandData(DWORD command, DWORD parameter, LONG default_result, const char* text);
// Command 153 with the call-progress detect mode.
LONG SetDetectMode(DWORD value);

// A status query (the query number as the command). The hook (8) and
// headset (24) status are asked again while the reply reads "not ready"
// (0xFFFF0000 and above), up to ten times 100 ms apart, and then read as on
// hook (71) and no headset (24). 0 when the link is down.
DWORD QueryStatus(DWORD query, LONG default_result);

// Dial digits (command 4240, the length with the terminator as parameter),
// caller-ID data for the telephone set (4322, the length as parameter) and
// the message-waiting signal (4323). Each resets hPvDialingDoneEvent first
// and, when it exists, has it signalled at the next tick.
LONG SendDialDigits(const char* digits, DWORD length, LONG default_result = 0);
LONG SendCallerIdData(const void* data, DWORD length, LONG default_result = 0);
LONG SendMessageWaiting(bool on, LONG default_result = 0);

// The layer's process-wide flags.
bool LineInUse();
void SetLineInUse(bool in_use);
bool HandsetOffHook();
void SetHandsetOffHook(bool off_hook);
// The dialing-done signal that the one-second tick gives: true (once) when
// digits went out since the last tick; the caller signals the event.
bool TakeDialingDoneSignal();

}  // namespace mv::tsp
