// The event thread and the notify thread that run in every process which
// loads the driver.
//
// The event thread (above-normal priority) of the device's opener keeps 8
// short-event and 2 long-event requests outstanding on the device, hands
// every event on (to a reply wait that awaits it, else to the hidden window
// as WM_USER+2, long-event data first as WM_COPYDATA), and every 20 ms sends
// what is pending. In every process it wakes the stream threads that other
// processes asked for work. The notify thread looks every 50 ms for
// control-change notices and tells this process's mixer clients.
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

inline constexpr UINT kStopThreadMessage = 0x0400 + 88;   // WM_USER+88
inline constexpr UINT kArmRequestsMessage = 0x0400 + 89;  // WM_USER+89

void start_event_thread();
void stop_event_thread();
void start_notify_thread();
void stop_notify_thread();

// Tells this process's event thread to issue the event requests (each into
// its cleared mailbox) on the device this process opened.
void arm_event_requests();

// What a reply wait finds itself on a tick: a completed event request of this
// process (the opener) that holds the awaited code. A long event found so is
// handed on (its data to the hidden window) and its length is the reply.
bool take_awaited_event(BYTE code, BYTE* reply);

// An event as the event thread hands it on.
void hand_on_short_event(BYTE code, BYTE parameter);
void hand_on_long_event(BYTE code, BYTE length, const BYTE* payload);
// A demo application's pseudo-event: as a short event, without its trace.
void hand_on_pseudo_event(BYTE code, BYTE data);

}  // namespace mv::wave
