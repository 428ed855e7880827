// The delayed actions: the handler that carries out the pending-action code
// (TSPI_DelayedActionEvent) and the one-second tick with its countdowns
// (OneSecondTick). The link's delayed-action thread runs both, one at a
// time: the handler when it is woken, the tick once a second (and inside
// the waits of a running action). Each takes the provider lock.
//
// The handler completes the request it carries once: with 0, or with
// LINEERR_OPERATIONFAILED when the PBX command fails (the requests that
// were completed before their command ran complete nothing more). An
// action that sent a PBX command restores call progress afterwards and,
// unless it moves on to a phase or another action, leaves nothing pending.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

void TSPI_DelayedActionEvent();

// In this order: the dial countdown (a call still at dial tone keeps its
// time, one being dialed by hand moves on to call progress); while no PBX
// command runs the calls' countdowns and the hang-up countdown of an
// unanswered incoming call; the digit gather's time-out; the delayed
// action's countdown; the dialing-done signal.
void OneSecondTick(DWORD tick);

// Hands both to the link (the provider library does it at load).
void InstallDelayedActions();

}  // namespace mv::tsp
