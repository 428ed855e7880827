// The pending action and the countdowns of the delayed-action thread: what
// the call-control core has scheduled, the phase of the current call, the
// PBX command queued for the action, the request the action completes, and
// the line's return to rest after a call.
//
// A TSPI request only checks, prepares and schedules: it queues the PBX
// command that does the work, stores a pending-action code, wakes the
// delayed-action thread and remembers its request ID (ScheduleRequest). The
// thread then runs the action (TSPI_DelayedActionEvent, in
// tsp/delayed_action_event.h), which completes the request once.
//
// The caller holds the provider lock.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr LONG kNoPendingAction = -1;

// Call phases: nothing runs them; the device event handler reads them.
inline constexpr LONG kPhaseDialing = 104;    // dial tone reached or the user dials
inline constexpr LONG kPhaseAnalysing = 105;  // call progress after dialing
inline constexpr LONG kPhaseTalking = 106;
inline constexpr LONG kPhaseTalkingOnSet = 111;
inline constexpr LONG kPhaseDialToneAfterOffHook = 325;

// Actions.
inline constexpr LONG kActionDial = 130;
inline constexpr LONG kActionMakeCall = 201;
inline constexpr LONG kActionPassThroughConnected = 208;
inline constexpr LONG kActionBusyHangUp = 209;
inline constexpr LONG kActionDropping = 210;
inline constexpr LONG kActionHold = 300;
inline constexpr LONG kActionUnhold = 301;
inline constexpr LONG kActionSwap = 302;
inline constexpr LONG kActionPickup = 303;
inline constexpr LONG kActionPickupFrom = 304;
inline constexpr LONG kActionPickupWaiting = 305;
inline constexpr LONG kActionSetupTransfer = 306;
inline constexpr LONG kActionCompleteTransfer = 307;
inline constexpr LONG kActionCompleteConference = 308;
inline constexpr LONG kActionSetupConference = 309;
inline constexpr LONG kActionPrepareAddToConference = 310;
inline constexpr LONG kActionAddToConference = 311;
inline constexpr LONG kActionRemoveFromConference = 312;
inline constexpr LONG kActionBlindTransfer = 313;
inline constexpr LONG kActionDevSpecific = 314;
inline constexpr LONG kActionDirectedPark = 317;
inline constexpr LONG kActionPark = 318;
inline constexpr LONG kActionUnpark = 319;
inline constexpr LONG kActionForwardCancel = 320;
inline constexpr LONG kActionForward = 321;
inline constexpr LONG kActionConsultForward = 322;
inline constexpr LONG kActionForwardAfterCancel = 323;
inline constexpr LONG kActionConsultForwardAfterCancel = 324;
inline constexpr LONG kActionCancelConference = 326;
inline constexpr LONG kActionGenerateDigits = 327;

// The room of a queued command and of its argument, terminator included.
inline constexpr std::size_t kQueuedCommandChars = 34;
inline constexpr std::size_t kQueuedArgumentChars = 82;

// The PBX command an action runs, and the one it may run next (the cancel
// of a blind transfer, the forwarding after a cancel).
struct QueuedPbxCommand {
    WCHAR command[kQueuedCommandChars];
    WCHAR argument[kQueuedArgumentChars];
    WCHAR next[kQueuedCommandChars];
    WCHAR next_argument[kQueuedArgumentChars];
};

struct DelayedActionState {
    LONG pending = kNoPendingAction;
    DWORD action_countdown = 0;  // ticks; 0 = off
    DWORD dial_countdown = 0;    // seconds
    DWORD hangup_countdown = 0;  // seconds
    DWORD gather_countdown = 0;  // seconds
    DWORD ringback_counter = 0;
    DWORD ring_counter = 0;
    // The answer guard: from this multimedia-clock time on, for this many
    // ms (0 = off).
    DWORD answer_guard_time = 0;
    DWORD answer_guard_span = 0;
    QueuedPbxCommand queued = {};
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
// No pending action, no countdown (a running one is logged), and a wake of
// the thread that has not run yet is taken back.
void CancelDelayedAction();

// The queue: each text is cut to its room; null is empty.
void QueuePbxCommand(const WCHAR* command, const WCHAR* argument, const WCHAR* next = nullptr,
                     const WCHAR* next_argument = nullptr);
void EmptyNextPbxCommand();
// The next command (with its argument) becomes the current one and the
// next is emptied; false when there was none.
bool TakeNextPbxCommand();

// The usual road of an asynchronous request: the command (and the next one)
// queued, the code stored, the request remembered and the thread woken;
// answers the request ID. A request is never scheduled over another that
// is still remembered, nor while a drop or a conference cancel holds the
// code: it is refused with "!Executing previous command !" and
// LINEERR_OPERATIONUNAVAIL, and nothing changes.
LONG ScheduleRequest(LONG code, DRV_REQUESTID request, const WCHAR* command,
                     const WCHAR* argument = nullptr, const WCHAR* next = nullptr,
                     const WCHAR* next_argument = nullptr);
// The same, with the action run at once on the calling thread (the
// maneuvers that return only after their PBX command ran). The thread that
// runs a drop or a conference cancel (inside a LockedActionScope) may run
// the maneuvers of that drop: the code is theirs while they run and returns
// to the drop's afterwards.
LONG RunRequestNow(LONG code, DRV_REQUESTID request, const WCHAR* command,
                   const WCHAR* argument = nullptr);

// Marks the calling thread as the one that runs the drop or the conference
// cancel (210, 326) for its scope.
class LockedActionScope {
  public:
    LockedActionScope();
    ~LockedActionScope();
    LockedActionScope(const LockedActionScope&) = delete;
    LockedActionScope& operator=(const LockedActionScope&) = delete;

  private:
    DWORD previous_;
};

// Completes the remembered request: its ID is taken and cleared and TAPI's
// completion procedure is called with the result. Nothing is called when no
// request is remembered (ID 0). Answers the result.
LONG CompleteRequest(LONG result);

// Ends a digit gather that runs: LINE_GATHERDIGITS with the reason and the
// gather's end-to-end ID, and the provider lets go of TAPI's buffer.
void EndGather(DWORD reason);

// The answer guard: for `ms` from now (0: off) a caller ID on a connected
// call belongs to that call, which was answered just now. It runs while the
// time elapsed since it began, counted unsigned, is less than its span, so
// the clock's wrap does not end it early or make it last.
void StartAnswerGuard(DWORD ms);
bool AnswerGuardRuns();
void ClearAnswerGuard();

// The line's rest after a call: the counters and countdowns end, an
// `Active` call that is not idle is reported IDLE, digit monitoring stops,
// a digit gather ends with LINEGATHERTERM_CANCEL, and nothing is pending.
void ResetToIdle();

}  // namespace mv::tsp
