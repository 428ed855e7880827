// The wait of a PBX command for a device event (WaitForEvent): present only
// while a command waits. Stop dialing ends a running wait as a time-out: the
// queued next PBX command is emptied, the awaited event becomes 106 and the
// wait is woken. No PBX command waits until the PBX command language runs
// commands.
#pragma once

namespace mv::tsp {

bool WaitingForEvent();
void EndEventWaitAsTimeout();

}  // namespace mv::tsp
