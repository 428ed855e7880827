// The rows of the delayed actions, one function each, and what several rows
// share. The handler (tsp/delayed_action_event.h) calls them with the
// provider lock held, the pending code still the row's.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

// The queued command with its argument through ExecutePbxCommand; true
// when it ran.
bool RunQueuedCommand(DWORD digit_duration = 0);
// The end of a row that sent a PBX command: call progress restored, and the
// pending code `next` (none by default).
void FinishAction(LONG next = -1);
// A PBX command failed: the request is completed with
// LINEERR_OPERATIONFAILED and the row finishes.
void FailAction();
// The dial phase of a new call: code 104, no ringback counted, the dial
// countdown at "ManualDialingTimeout".
void StartDialPhase();

// 300, 301, 302
void HoldAction();
void UnholdAction();
void SwapAction();
// 306, 307, 313
void SetupTransferAction();
void CompleteTransferAction();
void BlindTransferAction();
// 308 to 312, 326
void CompleteConferenceAction();
void SetupConferenceAction();
void PrepareAddToConferenceAction();
void AddToConferenceAction();
void RemoveFromConferenceAction();
void CancelConferenceAction();
// 320 to 324
void ForwardCancelAction();
void ForwardAction(bool completes_first);
void ConsultForwardAction(bool completes_first);

}  // namespace mv::tsp
