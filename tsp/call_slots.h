// The call slots of the line object: taking call objects for new calls,
// freeing them, moving calls between the slots, and counting them.
//
// A call object is free, or in use in one or more slots: `Active`,
// `Consult`, `Conf`, or an `Other` slot (a conference member). A slot may
// alias another (after `Consult` was freed, an `Other` call also becomes the
// new `Consult`). Freeing a call clears every slot that names it, so no slot
// outlives its call.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "tsp/line_data.h"

namespace mv::tsp {

// Slot numbers of FreeCallSlot.
enum CallSlot : int {
    kSlotActive = 0,
    kSlotConsult = 1,
    kSlotConf = 2,
    kSlotOtherFirst = 10,  // `Other` 0 to 6: 10 to 16
    kSlotOtherLast = kSlotOtherFirst + kOtherSlotCount - 1,
};

// The media mode a call keeps: modes whose bits 0x3C are exactly one of
// interactive voice, automated voice, data modem or G3 fax stay as they are;
// any other gets LINEMEDIAMODE_UNKNOWN added.
DWORD CallMediaMode(DWORD modes);

// A call that TAPI did not ask for (an incoming call, or one taken by an
// off hook): offered to TAPI with LINE_NEWCALL and put into `Active` or
// `Consult`. False when there is no line event procedure, the media mode
// has nothing in common with the line's default detection modes, all ten
// call objects are in use, or TAPI gave no handle.
bool NewCall(DWORD origin, DWORD reason, DWORD media_mode, bool as_active);

// The first free call object for a call that TAPI created, filled with
// TAPI's handle; null when all ten are in use. The caller puts it into a
// slot.
ATSPCallData* AllocCall(HTAPICALL htCall, DWORD origin, DWORD reason);

// Frees the call in a slot (nothing for an empty slot or a number that is
// no slot). Freeing `Consult`, `Conf` or an `Other` slot sends the NUMCALLS
// notices; after `Consult` the last `Other` call that is neither `Active`
// nor `Conf` becomes the new `Consult` (and stays in its `Other` slot).
void FreeCallSlot(int slot);
// The slot variable behind a slot number; null for a number that is none.
ATSPCallData** SlotOf(int slot);

// Slot moves. Each does nothing when a slot it needs is empty.
void SwapActiveConsult();
// The exchange, only when the `Consult` (`Active`) call is at rest: state
// 0, IDLE, SPECIALINFO, ONHOLD, CONFERENCED, ONHOLDPENDCONF,
// ONHOLDPENDTRANSFER, DISCONNECTED or UNKNOWN.
void SwapIfConsultIdle();
void SwapIfActiveIdle();
void SwapActiveOther(int index);
// A call in an `Other` slot takes `Consult`; the `Consult` call takes its
// `Other` slot.
void MoveOtherToConsult(ATSPCallData* call);
// The `Active` call joins the conference in the first empty `Other` slot;
// `Active` takes the `Consult` call and `Consult` the `Conf` call.
void PushActiveToConference();
// Undoes the last push.
void PopConferenceMember();

// The calls in use, or those in use in `state` when it is nonzero.
DWORD CountCalls(DWORD state);
// The CONFERENCED calls in `Active`, `Consult` and the `Other` slots that
// hold none of the named slots' calls.
DWORD CountConferenced();
// The first call in use in a state of call progress (DIALTONE, DIALING,
// RINGBACK, BUSY, SPECIALINFO, CONNECTED, PROCEEDING, DISCONNECTED).
ATSPCallData* FindProgressCall();
// One log line per call in a slot, with its index, handle and state.
void LogCallSlots();

}  // namespace mv::tsp
