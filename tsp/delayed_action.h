// The pending action and the countdowns of the delayed-action thread: what
// the call-control core has scheduled, the phase of the current call, and
// the line's return to rest after a call.
//
// The action itself (the handler that carries out a pending code) and the
// one-second tick that runs the countdowns are the link's delayed-action
// thread's hooks (HiddenLink::SetDelayedActionHandlers); while none is set
// a scheduled action is not carried out, so the request it carries is not
// completed.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

inline constexpr LONG kNoPendingAction = -1;
inline constexpr LONG kActionDropping = 210;
inline constexpr LONG kActionCancelConference = 326;
inline constexpr LONG kActionPassThroughConnected = 208;

struct DelayedActionState {
    LONG pending = kNoPendingAction;
    DWORD action_countdown = 0;  // ticks; 0 = off
    DWORD dial_countdown = 0;    // seconds
    DWORD hangup_countdown = 0;  // seconds
    DWORD gather_countdown = 0;  // seconds
    DWORD ringback_counter = 0;
    DWORD ring_counter = 0;
    DWORD answer_guard_time = 0;  // multimedia clock, 0 = off
};

DelayedActionState& TheDelayedActions();

LONG PendingAction();
// Stores the code; while a drop or a conference cancel runs (210, 326) only
// -1 is taken and any other code is refused with a log line. True when it
// was stored.
bool SetPendingAction(LONG code);
// 0: run now (the delayed-action thread is woken; without it, at the next
// tick); n: after n ticks.
void ScheduleDelayedAction(DWORD ticks);
// No pending action, no countdown; a running countdown is logged.
void CancelDelayedAction();
// The line's rest after a call: the counters and countdowns end, an
// `Active` call that is not idle is reported IDLE, digit monitoring stops,
// a digit gather ends with LINEGATHERTERM_CANCEL, and nothing is pending.
void ResetToIdle();

}  // namespace mv::tsp
