// The configuration flow of the provider's dialog side, shared by every
// TUISPI_ entry point, and what its dialogs start: the prefix validation,
// TAPI's dialing properties and the PBX wizard.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// The configuration of the provider TheConfigUiState() names: the main
// dialog once the set-up was done, else the first-run steps (the hidden
// application's hardware set-up, the PBX of the current location). 0 on
// success; the main dialog's Cancel answers -1.
LONG RunConfigurationFlow(bool installing, HWND owner);

// Compares the current location's outside-line prefixes with those of the
// PBX chosen for it and, as the validation answer says or the user answers,
// writes the PBX's prefixes (or clears them) into the location.
void ValidatePrefixes(HWND owner);

// TAPI's dialing-properties dialog, by the negotiated version.
LONG PvLineTranslateDialog(HWND owner);

// Starts the PBX wizard "PvWiz32.exe" from the provider's own folder with
// `arguments` and waits until it ends. False when it did not start.
bool StartPbxWizard(const std::vector<std::u16string>& arguments);

// The main dialog's title: "Mervanto TAPI driver (1.08.82):".
std::u16string ConfigDialogTitle();

// The device configuration as TSPI_lineGetDevConfig gives it: 12 bytes
// (check-dial-tone, pass-through entry, dial-tone time-out) in string format
// 4 at offset 24, 36 bytes needed. A structure of at least 24 bytes and less
// than 36 gets the needed size alone; below 24 bytes
// LINEERR_STRUCTURETOOSMALL.
inline constexpr DWORD kDeviceConfigBytes = 12;
LONG FillDeviceConfig(VARSTRING* out, DWORD check_dialtone, DWORD pass_through_entry,
                      DWORD dial_tone_timeout);

}  // namespace mv::tsp
