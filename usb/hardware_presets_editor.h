// The editor of the per-country hardware presets (dialog 134): every TAPI
// country with a copy of every chip definition and standard; a register's
// bits are toggled in a list, a standard's value is picked from its 256
// named values. Changed countries are written when the editor closes.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr int kHardwarePresetsDialog = 134;
inline constexpr char kHardwarePresetsCaption[] = "Mervanto International Hardware Setup";

// 0 when the editor has closed; -2 when it is open already.
LONG run_hardware_presets_editor(HWND parent);

}  // namespace mv::kdxusb
