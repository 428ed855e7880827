// The provider's settings as its initialisation loads them for a permanent
// provider ID, and as the configuration dialog's read of a provider that is
// not running loads them.
//
// Three values of the hidden application's key override the provider key's
// own while they are present (not -1): the dial-to-analyse time-out, the
// manual-dialing time-out and the local-DTMF default; the provider key is
// written back with the value in force each time, so it always holds what
// the provider uses (when the key exists and may be written).
#pragma once

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

struct ProviderSettings {
    DWORD permanent_provider_id = 0;
    // The line object's.
    DWORD check_dialtone = 1;
    DWORD dial_tone_timeout = 6;  // seconds
    WCHAR line_name[40] = {};
    WCHAR line_address[40] = {};
    DWORD pass_through_entry = 999;
    DWORD dial_to_analyze_timeout = 0;
    DWORD manual_dialing_timeout = 4;
    bool default_dtmf_from_local = true;
    // The phone object's.
    WCHAR phone_name[40] = {};
};

// Reads the settings, writes the three values in force and the pass-through
// entry back to the provider key, and loads the PBX definition of the
// current location. Setting the pass-through modem up for the entry is the
// caller's.
ProviderSettings LoadProviderSettings(DWORD permanent_provider_id);

}  // namespace mv::tsp
