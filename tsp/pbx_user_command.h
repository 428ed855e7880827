// The four user PBX commands of the current location's PBX, with their
// names, as applications read and change them: slots "User1" to "User4" and
// "User1Name" to "User4Name" of the definition and the same values in the
// PBX's registry sub-key.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi.h"

namespace mv::tsp {

inline constexpr int kPbxUserCommands = 4;

// Reloads the definition, then fills `out` with the command of
// `command_slot` and the name of `name_slot` as two zero-terminated UTF-16
// texts at offset 24 (string format 3). A structure smaller than needed gets
// the needed size and LINEERR_STRUCTURETOOSMALL; null, LINEERR_INVALPOINTER;
// a slot out of range, LINEERR_INVALPARAM.
LONG GetPbxUserCommand(DWORD permanent_provider_id, int command_slot, int name_slot,
                       VARSTRING* out);

// Sets user command `n` (1 to 4) from `data` (`size` bytes): two consecutive
// zero-terminated UTF-16 texts, the command and its name, each of at most 31
// characters and both within the size, else LINEERR_INVALPARAM.
// LINEERR_OPERATIONFAILED when the current location has no PBX or its
// sub-key cannot be written; nothing is changed then.
LONG SetPbxUserCommand(DWORD permanent_provider_id, int n, const void* data, std::size_t size);

}  // namespace mv::tsp
