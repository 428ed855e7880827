// The waits of the provider for a device event (WaitForEvent): a PBX
// command waiting for dial tone, a tone or a ring, the phone's capabilities
// waiting for the part and serial number. Each wait has a waiter of its own
// (its auto-reset event and the code it awaits), so waits on several threads
// at once each end by their own code.
//
// The device event handler hands every event to WakeEventWaiters, which
// wakes the waiters it concerns: those that await its code; those that
// await dial tone (104) also for stutter dial tone (105), message waiting
// (112) and confirmation tone (113); and every waiter for a detection
// time-out (106), whose awaited code becomes 106, so that the wait fails
// unless it awaited 106. Stop dialing ends every running wait as a time-out
// and empties the queued next PBX command, so nothing further is sent.
//
// A wait counts its time-out in one-second steps. On the delayed-action
// thread each step runs the one-second tick that falls due, so the
// countdowns go on while an action waits; a wait on any other thread never
// ticks. The provider lock is let go while the wait runs.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

// 0 when the awaited event came within `seconds`, else -1.
LONG WaitForEvent(DWORD code, DWORD seconds);
void WakeEventWaiters(DWORD code);

bool WaitingForEvent();
void EndEventWaitAsTimeout();

}  // namespace mv::tsp
