// The fax and modem pass-through: while a call uses the pass-through bearer
// mode, the provider holds the chosen modem's COM port (asking the hidden
// application to let the device go when the port is taken), and hands a
// duplicate of the port handle to the application that asks for it
// ("comm/datamodem"). Changing the call back to voice, or closing it, lets
// the port go.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "tsp/line_data.h"

namespace mv::tsp {

// Opens the pass-through modem's port: LINEERR_OPERATIONUNAVAIL without a
// pass-through entry, LINEERR_OPERATIONFAILED when the port cannot be
// opened. On success the line is no longer in use by the set and the
// `Active` call is to be reported connected (delayed action 208).
LONG EnterPassThrough();
// Opens the line object's port ("COM12" as "\\.\COM12", which reaches every
// port number) for reading and writing, unshared and overlapped; when that fails the hidden
// application is asked to release the device (4144) and the port is tried once more. When that
// fails too the device is taken back (4145). False when the port is not open.
bool OpenModemPort();
// Closes the port, takes the device back when the provider had it released,
// gives the call the voice bearer mode and returns the line to rest unless
// the `Active` call is idle. Nothing without a pass-through entry or a call.
void LeavePassThrough(ATSPCallData* call);
// The open port's handle duplicated into another process (a process handle;
// 0 and all ones name none): the handle there, or all ones.
HANDLE DuplicateModemHandle(HANDLE target_process);

// Whether the port is open, for the line's state.
bool ModemPortOpen();

}  // namespace mv::tsp
