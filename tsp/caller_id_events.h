// Caller ID from the device (events 225 and 228): the parameter stream
// gives the caller's number and name and the message-waiting indicator,
// read with the shared walker (devapi/caller_id_walker.h), which never
// writes into the data and reads a value cut by the data's end as empty.
//
// The provider's own rules for what it read:
//  - flags: no number LINECALLPARTYID_UNAVAIL; a number beginning with "O"
//    ("Out Of Area") OUTOFAREA and no number; with "P" or "B" ("Blocked")
//    BLOCKED and no number; any other ADDRESS; a name takes UNAVAIL away
//    and adds NAME; number and name hold 39 characters;
//  - the message-waiting indicator sets or clears the line's flag with
//    LINE_LINEDEVSTATE MSGWAITON or MSGWAITOFF; a stream with nothing else
//    ends there;
//  - the caller ID belongs to the `Active` call, unless that call is
//    CONNECTED and its answer guard has run out: then it is a waiting
//    call's, which the call-waiting event makes first, in `Consult`;
//  - with no `Active` call and "TAPI: Handle BT Caller-ID" (caller ID
//    before the first ring) it makes the incoming call; the call is
//    OFFERING and hears LINE_CALLINFO CALLERID.
//
// Runs on the dispatcher thread inside the device event handler; the
// caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

void DecodeCallerId(DWORD value, const BYTE* data, DWORD length);

}  // namespace mv::tsp
