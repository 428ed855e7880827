// The editor of the hardware chip definitions (dialog 138): a tree of the
// chips and their registers, the fields of the selected one, and a list of
// a register's eight bits whose names are edited in place and whose "in
// use" and default bits are toggled by a click. A deleted chip's key goes
// at once; everything else is written when the editor closes.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr int kHardwareChipsDialog = 138;
inline constexpr char kHardwareChipsCaption[] = "Mervanto Hardware Chips Setup";

// 0 when the editor has closed; -2 when it is open already.
LONG run_hardware_chips_editor(HWND parent);

}  // namespace mv::kdxusb
