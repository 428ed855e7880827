// The multimedia timer: one-shot timer events in real time. Each process has
// one timer thread, started with the first event, on which every callback
// runs in the order the events fall due; a callback never runs on the thread
// that set its event. A callback may set and kill events itself.
//
// timeKillEvent takes back an event that has not fallen due; it does not
// wait for a callback that already runs (the callback then finds its work
// taken back by its own state). Killing an event that has run, or an id
// never given, answers MMSYSERR_INVALPARAM.
#pragma once

#include "platform/core/win_types.h"
#include "platform/mm/mmsystem.h"

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                DWORD_PTR dw2);

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// A one-shot event `uDelay` ms from now (the resolution is not used): the
// callback gets the event's id, 0, `dwUser`, 0, 0. Answers the id (never 0),
// or 0 for a delay of 0, no callback or any kind but a one-shot function.
MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                      UINT fuEvent);
MMRESULT timeKillEvent(UINT uTimerID);
