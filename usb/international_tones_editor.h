// The editor of the countries' call-progress tones (dialog 124): every TAPI
// country with its tones, each tone with its class, sub class and pulses.
// Changed countries are written when the editor closes; the run-time tables
// see them at their next load.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr int kInternationalTonesDialog = 124;
inline constexpr char kInternationalTonesCaption[] = "Mervanto International Tones";

// 0 when the editor has closed; -2 when it is open already.
LONG run_international_tones_editor(HWND parent);

}  // namespace mv::kdxusb
